// velkor: conformer search and alignment of molecule files with the Velkor library.
#include "VelkorCommand.h"

int main(int argc, char** argv) { return VelkorCli::RunCommand(argc, argv); }
