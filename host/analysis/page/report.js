// Draws each molecule's 3D viewer and RMS heatmap from the JSON of its
// section. Viewers start when their section first comes into view, as a
// browser gives a page only some dozen WebGL contexts.
(function () {
  "use strict";
  const viewers = [];
  // The viewers made so far, for scripts that drive the page.
  window.velkorViewers = viewers;

  function bytesOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
    return bytes;
  }

  // From pale yellow (close) to dark blue (far), t from 0 to 1.
  function heatColor(t) {
    const stops = [[255, 255, 217], [127, 205, 187], [44, 127, 184], [8, 29, 88]];
    const x = Math.min(Math.max(t, 0), 1) * (stops.length - 1);
    const k = Math.min(Math.floor(x), stops.length - 2);
    const f = x - k;
    return stops[k].map((c, i) => Math.round(c + f * (stops[k + 1][i] - c)));
  }

  function drawHeatmap(canvas, heatmap) {
    const n = heatmap.size;
    // Whole pixels per cell, so that cluster edges fall between cells.
    const cell = Math.max(1, Math.floor(600 / n));
    const side = n * cell;
    canvas.width = side;
    canvas.height = side;
    const context = canvas.getContext("2d");
    const image = context.createImageData(side, side);
    const values = bytesOf(heatmap.values);
    const put = (i, j, value) => {
      const color = heatColor(value / 255);
      for (let y = i * cell; y < (i + 1) * cell; ++y) {
        for (let x = j * cell; x < (j + 1) * cell; ++x) {
          image.data.set([color[0], color[1], color[2], 255], 4 * (y * side + x));
        }
      }
    };
    let index = 0;
    for (let i = 0; i < n; ++i) {
      put(i, i, 0);
      for (let j = 0; j < i; ++j) {
        put(i, j, values[index]);
        put(j, i, values[index]);
        ++index;
      }
    }
    context.putImageData(image, 0, 0);
    // Cluster boundaries.
    context.strokeStyle = "rgba(200, 30, 30, 0.9)";
    context.lineWidth = Math.max(1, side / 300);
    let start = 0;
    for (const size of heatmap.clusters) {
      context.strokeRect(start * cell, start * cell, size * cell, size * cell);
      start += size;
    }
  }

  // The molfile of conformer k: the template with its coordinates.
  function molfile(data, k) {
    const lines = data.molfile.split("\n");
    const xyz = data.coordinates[k];
    for (let atom = 0; atom < data.atoms; ++atom) {
      const line = lines[4 + atom];
      const field = (v) => v.toFixed(4).padStart(10);
      lines[4 + atom] = field(xyz[3 * atom]) + field(xyz[3 * atom + 1]) + field(xyz[3 * atom + 2]) + line.slice(30);
    }
    return lines.join("\n");
  }

  function startViewer(section, data) {
    const element = section.querySelector(".viewer");
    const slider = section.querySelector("input.conformer");
    const overlay = section.querySelector("input.overlay");
    const label = section.querySelector(".conformer-label");
    const viewer = $3Dmol.createViewer(element, { backgroundColor: "white" });
    const show = () => {
      const k = Number(slider.value);
      viewer.removeAllModels();
      if (overlay.checked) {
        for (let other = 0; other < data.coordinates.length; ++other) {
          if (other !== k) viewer.addModel(molfile(data, other), "sdf").setStyle({}, { line: { opacity: 0.35 } });
        }
      }
      viewer.addModel(molfile(data, k), "sdf").setStyle({}, { stick: { radius: 0.14 }, sphere: { scale: 0.22 } });
      if (!shown) viewer.zoomTo();
      shown = true;
      viewer.render();
      label.textContent = data.labels[k];
    };
    let shown = false;
    slider.addEventListener("input", show);
    overlay.addEventListener("change", show);
    show();
    viewers.push(viewer);
  }

  const sections = Array.from(document.querySelectorAll("section.molecule"));
  const data = new Map();
  for (const section of sections) {
    const ensemble = JSON.parse(section.querySelector("script.ensemble").textContent);
    data.set(section, ensemble);
    drawHeatmap(section.querySelector("canvas.heatmap"), ensemble.heatmap);
  }
  const started = new Set();
  const start = (section) => {
    if (!started.has(section)) {
      started.add(section);
      startViewer(section, data.get(section));
    }
  };
  if ("IntersectionObserver" in window) {
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) if (entry.isIntersecting) start(entry.target);
    });
    sections.forEach((section) => observer.observe(section));
  } else {
    sections.forEach(start);
  }
})();
