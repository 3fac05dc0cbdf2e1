// A public header that leaks a private one: the header lint must refuse it.
#pragma once

#include <vector>

#include "Detail.h"
