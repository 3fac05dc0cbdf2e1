"""velkor report and velkor search --report: the page in headless chromium
(no errors, viewers that draw, the plots, the table, the index), a
screenshot that is not blank, and what the page holds against the input."""
import json
import os
import re
import unittest

from PIL import Image

import browser_support
import cli_support
from cli_support import Folder, data, read_molecules, run


@unittest.skipUnless(browser_support.CHROMIUM, "chromium is not installed")
class ReportBrowserTests(Folder):
    def test_report_of_two_ensembles_in_the_browser(self):
        report = self.path("report.html")
        done = run("report", data("ensembles.sdf"), "-o", report)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(report) as page:
            html = page.read()
        # Self-contained: nothing is fetched when the page is viewed.
        self.assertIsNone(re.search(r"<(script|link|img)[^>]+(src|href)=", html))

        seen = browser_support.open_report(report, self.folder.name)
        self.assertEqual(seen["errors"], [])
        self.assertEqual(len(seen["viewers"]), 2)
        for drawn in seen["viewers"]:
            self.assertGreater(drawn, 500)  # the molecule's sticks, not a blank canvas
        self.assertEqual(seen["index"], ["#molecule-1", "#molecule-2"])

        groups = cli_support.by_title(read_molecules(data("ensembles.sdf")))
        torsions = {
            s["title"]: len(s["torsions"])
            for s in cli_support.summaries(run("torsions", data("ensembles.sdf"), "--json").stdout)
        }
        clusters = {
            s["title"]: s["clusters"]
            for s in cli_support.summaries(
                run("cluster", data("ensembles.sdf"), "-o", self.path("c.sdf"), "--json").stdout
            )
        }
        self.assertEqual([s["title"] for s in seen["sections"]], list(groups))
        for section in seen["sections"]:
            records = groups[section["title"]]
            self.assertEqual(section["ladders"], len(records))
            self.assertEqual(section["torsions"], torsions[section["title"]])
            self.assertGreater(section["heatmap"], 0)
            self.assertEqual(len(section["rows"]), len(records))
            column = section["columns"].index("velkor_energy")
            self.assertEqual([row[column] for row in section["rows"]], [r.GetProp("velkor_energy") for r in records])
            self.assertEqual(len({row[1] for row in section["rows"]}), clusters[section["title"]])

        png = self.path("shot.png")
        browser_support.screenshot(report, png)
        image = Image.open(png).convert("RGB")
        colors = image.getcolors(maxcolors=1 << 20)
        white = sum(count for count, rgb in colors if min(rgb) > 245)
        self.assertGreater(len(colors), 50)
        self.assertLess(white, 0.95 * image.width * image.height)


class ReportFileTests(Folder):
    def test_search_writes_the_report_of_its_output(self):
        out, report = self.path("out.sdf"), self.path("out.html")
        done = run(
            "search",
            "random",
            "--smiles",
            "CCOC(=O)C(C)Oc1ccccc1 ester",
            "--add-hydrogens",
            "--quiet",
            "--max-conformers",
            "5",
            "-o",
            out,
            "--report",
            report,
        )
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(report) as page:
            html = page.read()
        found = re.search(r'<script type="application/json" class="ensemble">(.*?)</script>', html, re.S)
        ensemble = json.loads(found.group(1).replace("<\\/", "</"))
        records = read_molecules(out)
        self.assertEqual(len(ensemble["coordinates"]), len(records))
        self.assertEqual(sum(ensemble["heatmap"]["clusters"]), len(records))
        self.assertIn("<h2>ester</h2>", html)

    def test_search_refuses_a_report_in_place_of_its_output(self):
        out = self.path("out.sdf")
        done = run("search", "random", "--smiles", "CCCC", "-o", out, "--report", out)
        self.assertEqual(done.returncode, 2)
        self.assertIn("--report and -o name the same file", done.stderr)
        self.assertFalse(os.path.exists(out))

    def test_nothing_is_written_without_molecules(self):
        report = self.path("none.html")
        empty = self.path("empty.sdf")
        open(empty, "w").close()
        done = run("report", empty, "-o", report)
        self.assertEqual(done.returncode, 1)
        self.assertFalse(os.path.exists(report))
        self.assertEqual(os.listdir(self.folder.name), ["empty.sdf"])

    def test_an_output_that_cannot_be_written_is_one_line(self):
        done = run("report", data("ensembles.sdf"), "-o", self.folder.name)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertIn("is a directory", done.stderr)


if __name__ == "__main__":
    cli_support.main()
