"""Writes the command reference page from the built command's own help texts.

Usage: command_reference.py VELKOR OUT
"""
import re
import subprocess
import sys


def help_text(velkor, *words):
    return subprocess.run([velkor, *words, "--help"], capture_output=True, text=True, check=True).stdout


def main(velkor, out_path):
    top = help_text(velkor)
    commands = re.findall(r"^  (\w+) ", top.split("Subcommands:")[1], re.M)
    page = [
        "# Command reference",
        "",
        "Each subcommand's options as `velkor SUBCOMMAND --help` prints them; the same",
        "texts make the manual page `velkor(1)`.",
        "",
        "```text",
        top.rstrip(),
        "```",
    ]
    for command in commands:
        page += ["", "## velkor %s" % command, "", "```text", help_text(velkor, command).rstrip(), "```"]
    with open(out_path, "w") as out:
        out.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:3])
