"""A report opened in headless chromium: what its page did, and a
screenshot. The test copies the page with two scripts added: one first in
the head that records every error and console.error, one at the end that,
once the page has loaded, scrolls to each molecule, reads back what each
3D viewer drew (as a PNG from the viewer) and what the heatmaps hold, and
writes it all as JSON into the page, which chromium's --dump-dom prints.
"""
import json
import os
import re
import shutil
import subprocess

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

# Software WebGL: CI machines have no GPU.
FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-dev-shm-usage",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--window-size=1280,1000",
]

RECORD_ERRORS = """<script>
window.__errors = [];
window.addEventListener("error", (e) => window.__errors.push(String(e.message)));
const __consoleError = console.error;
console.error = (...words) => { window.__errors.push(words.join(" ")); __consoleError(...words); };
</script>"""

CHECK = """<script>
function __inked(canvas) {
  const context = canvas.getContext("2d");
  const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let inked = 0;
  for (let k = 0; k < data.length; k += 4) {
    if (data[k + 3] > 0 && (data[k] < 200 || data[k + 1] < 200 || data[k + 2] < 200)) ++inked;
  }
  return inked;
}
function __drawn(uri) {
  return new Promise((done) => {
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      canvas.getContext("2d").drawImage(image, 0, 0);
      done(__inked(canvas));
    };
    image.onerror = () => done(-1);
    image.src = uri;
  });
}
window.addEventListener("load", async () => {
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const sections = [...document.querySelectorAll("section.molecule")];
  // A viewer starts once its section is seen in view, which takes a
  // rendered frame; under virtual time timers alone can run ahead of the
  // frames, so wait frame by frame for each viewer (at most 300 frames).
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
  for (let k = 0; k < sections.length; ++k) {
    sections[k].scrollIntoView();
    for (let frames = 0; (window.velkorViewers || []).length <= k && frames < 300; ++frames) await frame();
    await pause(300);
  }
  window.scrollTo(0, 0);
  await pause(300);
  const result = { errors: window.__errors, viewers: [], sections: [] };
  for (const viewer of window.velkorViewers || []) result.viewers.push(await __drawn(viewer.pngURI()));
  for (const section of sections) {
    result.sections.push({
      title: section.querySelector("h2").textContent,
      ladders: section.querySelectorAll("svg.ladder line.level").length,
      torsions: section.querySelectorAll("svg.torsion").length,
      heatmap: __inked(section.querySelector("canvas.heatmap")),
      rows: [...section.querySelectorAll("table.items tbody tr")].map((row) =>
        [...row.querySelectorAll("td")].map((cell) => cell.textContent)),
      columns: [...section.querySelectorAll("table.items th")].map((cell) => cell.textContent),
    });
  }
  result.index = [...document.querySelectorAll("nav.index a")].map((a) => a.getAttribute("href"));
  const out = document.createElement("pre");
  out.id = "velkor-check";
  out.textContent = JSON.stringify(result);
  document.body.appendChild(out);
});
</script>"""


def profile(folder):
    # A profile of its own: browsers started at once with one profile hand
    # their pages to the first of them and exit.
    return "--user-data-dir=" + os.path.join(os.path.abspath(folder), "chromium-profile")


def open_report(report, folder):
    """What the page did in chromium: errors, per viewer the pixels it drew,
    per section its plots and table."""
    with open(report) as page:
        html = page.read()
    checked = os.path.join(folder, "checked.html")
    with open(checked, "w") as page:
        page.write(html.replace("<head>\n", "<head>\n" + RECORD_ERRORS, 1).replace("</body>", CHECK + "</body>", 1))
    # Virtual time runs on while the GPU process draws, so on a loaded
    # machine the budget can end before the checks are done or before a
    # viewer has started, and a browser can end at once without running the
    # page's scripts: then again, with a longer budget.
    seen = None
    for budget in (20000, 30000, 45000, 60000, 90000, 120000, 180000):
        done = subprocess.run(
            [
                CHROMIUM,
                *FLAGS,
                profile(folder),
                "--virtual-time-budget=%d" % budget,
                "--dump-dom",
                "file://" + os.path.abspath(checked),
            ],
            capture_output=True,
            text=True,
        )
        found = re.search(r'<pre id="velkor-check">(.*?)</pre>', done.stdout, re.S)
        if found:
            text = found.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
            seen = json.loads(text)
            if len(seen["viewers"]) == len(seen["sections"]) and all(drawn > 0 for drawn in seen["viewers"]):
                return seen
    said = "\n".join(line for line in done.stderr.splitlines() if "dbus" not in line)
    assert seen is not None, "the page did not finish its checks (status %d): %s" % (done.returncode, said[-2000:])
    return seen


def screenshot(report, png):
    subprocess.run(
        [
            CHROMIUM,
            *FLAGS,
            profile(os.path.dirname(os.path.abspath(png))),
            "--virtual-time-budget=20000",
            "--screenshot=" + os.path.abspath(png),
            "file://" + os.path.abspath(report),
        ],
        capture_output=True,
        check=True,
    )
