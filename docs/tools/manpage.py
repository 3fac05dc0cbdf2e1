"""Writes the velkor(1) manual page from the command's own help texts.

Usage: manpage.py VELKOR VERSION OUT

Every subcommand's options come from its --help, so the page lists exactly
the options the command defines.
"""
import re
import subprocess
import sys

SECTION = re.compile(r"^(\w[\w ]*):$")
ENTRY = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")


def help_text(velkor, *words):
    return subprocess.run([velkor, *words, "--help"], capture_output=True, text=True, check=True).stdout


def roff(text):
    text = text.replace("\\", "\\e")
    text = re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)
    return text.replace("-", "\\-")


def parse(text):
    """The summary line and each section's (term, description) entries."""
    lines = text.splitlines()
    summary = lines[0].strip() if lines else ""
    sections, current = [], None
    for line in lines[1:]:
        heading = SECTION.match(line)
        if heading:
            current = (heading.group(1), [])
            sections.append(current)
        elif current is not None and line.startswith("  ") and line.strip():
            if line.startswith("   ") and current[1]:
                term, description = current[1][-1]
                current[1][-1] = (term, (description + " " + line.strip()).strip())
            else:
                match = ENTRY.match(line)
                current[1].append((match.group(1).strip(), (match.group(2) or "").strip()))
    return summary, sections


def entries(sections, skip=()):
    out = []
    for name, items in sections:
        if name in skip:
            continue
        out.append(".SS " + roff(name))
        for term, description in items:
            out += [".TP", "\\fB" + roff(term) + "\\fR", roff(description)]
    return out


def subcommands(sections):
    return [term.split()[0] for name, items in sections if name == "Subcommands" for term, _ in items]


def main(velkor, version, out_path):
    summary, top = parse(help_text(velkor))
    page = [
        '.TH VELKOR 1 "" "velkor %s" "User Commands"' % version,
        ".SH NAME",
        "velkor \\- " + roff(summary),
        ".SH SYNOPSIS",
        "\\fBvelkor\\fR \\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR] ...",
        ".SH OPTIONS",
    ]
    page += entries(top, skip=("Subcommands",))
    page.append(".SH SUBCOMMANDS")
    for name, items in top:
        if name == "Subcommands":
            for term, description in items:
                page += [".TP", "\\fB" + roff(term) + "\\fR", roff(description)]
    for command in subcommands(top):
        summary, sections = parse(help_text(velkor, command))
        page += [".SH VELKOR " + roff(command.upper()), roff(summary)]
        page += entries(sections)
    page += [
        ".SH EXIT STATUS",
        "0 when every molecule was handled, 1 when a molecule or file failed, 2 for a refused command line.",
        ".SH SEE ALSO",
        "The user guide and references in the documentation built by \\fBscripts/docs\\fR.",
    ]
    with open(out_path, "w") as out:
        out.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:4])
