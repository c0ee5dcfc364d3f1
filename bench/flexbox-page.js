// The passes of bench/flexbox-page.html and bench/flexbox-rows-page.html (PAGE.html?boxes=N&passes=M):
// BOXES flex boxes in rows of ten laid out PASSES times at widths alternating between 1000 and 900
// pixels; the milliseconds the passes took are written into the page as <pre id="result">.
const query = new URLSearchParams(location.search);
const boxes = parseInt(query.get("boxes") || "1000");
const passes = parseInt(query.get("passes") || "1000");
const rows = boxes / 10;
const height = 8 + rows * 44;

const container = document.createElement("div");
container.className = "top";
container.style.boxSizing = "border-box";
container.style.width = "1000px";
container.style.height = height + "px";
let last = null;

for (let r = 0; r < rows; ++r) {
    const row = document.createElement("div");
    row.className = "row";

    for (let i = 0; i < 10; ++i) {
        last = document.createElement("div");
        last.className = "leaf";
        row.appendChild(last);
    }

    container.appendChild(row);
}

document.body.appendChild(container);
last.getBoundingClientRect();

const start = performance.now();
let checksum = 0;

for (let pass = 0; pass < passes; ++pass) {
    container.style.width = (pass % 2 == 0 ? 900 : 1000) + "px";
    checksum += Math.round(last.getBoundingClientRect().right);
}

const result = document.createElement("pre");
result.id = "result";
result.textContent = (performance.now() - start).toFixed(1) + " ms, last box ends at " + Math.floor(checksum / passes);
document.body.appendChild(result);
