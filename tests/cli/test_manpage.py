"""The manual page velkor(1) lists every option of every subcommand's --help."""
import os
import re
import unittest

import cli_support
from cli_support import run

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def options_in(text):
    return set(OPTION.findall(text))


def help_options(*words):
    return options_in(run(*words, "--help").stdout)


def page_text():
    # The roff source with its font changes and escaped hyphens undone.
    page = os.path.join(os.path.dirname(cli_support.VELKOR), "velkor.1")
    with open(page) as source:
        return re.sub(r"\\f[BIR]", "", source.read()).replace("\\-", "-")


class ManualPageTests(unittest.TestCase):
    def test_every_option_of_every_subcommand_is_listed(self):
        listed = options_in(page_text())
        subcommands = re.findall(r"^  (\w+) ", run("--help").stdout.split("Subcommands:")[1], re.M)
        self.assertTrue(subcommands)
        for words in [()] + [(command,) for command in subcommands]:
            with self.subTest(command=" ".join(words) or "velkor"):
                missing = help_options(*words) - listed
                self.assertFalse(missing, "not in velkor(1): %s" % sorted(missing))

    def test_the_page_names_the_version(self):
        version = run("--version").stdout.split()[1]
        self.assertIn(version, page_text())


if __name__ == "__main__":
    cli_support.main()
