// objects turned into JSON text and read back (this interpreter reads JSON with a text's parseAsJSON)
var readJson = typeof JSON.parse == "function" ? function(t) { return JSON.parse(t); } : function(t) { return t.parseAsJSON(); };
var data = { name: "bench", values: [], nested: { a: 1, b: [1, 2, 3] } };

for (var i = 0; i < 200; i++)
    data.values.push({ id: i, label: "item" + i, flags: [true, false], ratio: i % 7 });

var total = 0;

for (var pass = 0; pass < 400; pass++)
{
    var back = readJson(JSON.stringify(data));
    total += back.values.length + back.values[pass % 200].id + back.nested.b[2] + back.values[pass % 200].label.length;
}

print(total);
