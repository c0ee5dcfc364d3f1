// JSON-like data built as nested objects and arrays, walked recursively member by member, and
// stringified now and then
// (this interpreter reads JSON with a text's parseAsJSON)
var readJson = typeof JSON.parse == "function" ? function(t) { return JSON.parse(t); } : function(t) { return t.parseAsJSON(); };
var fields = { doc: ["kind", "pass", "records"], record: ["kind", "id", "name", "tags", "pos", "active"], pos: ["kind", "x", "y"] };

function makeRecord(i)
{
    return { kind: "record", id: i, name: "rec" + i, tags: ["a" + (i % 5), "b" + (i % 3)], pos: { kind: "pos", x: i % 17, y: i % 23 }, active: i % 2 };
}

function walk(value)
{
    if (Array.isArray(value))
    {
        var sum = value.length;

        for (var i = 0; i < value.length; i++)
            sum += walk(value[i]);

        return sum;
    }

    if (typeof value == "object")
    {
        var keys = fields[value.kind];
        var total = 0;

        for (var k = 0; k < keys.length; k++)
            total += keys[k].length + walk(value[keys[k]]);

        return total;
    }

    if (typeof value == "string")
        return value.length;

    return value % 11;
}

var total = 0;

for (var pass = 0; pass < 120; pass++)
{
    var doc = { kind: "doc", pass: pass, records: [] };

    for (var i = 0; i < 200; i++)
        doc.records.push(makeRecord(i + pass));

    total = (total + walk(doc)) % 1000003;

    if (pass % 20 == 0)
        total = (total + walk(readJson(JSON.stringify(doc.records[pass % 200])))) % 1000003;
}

print(total);
