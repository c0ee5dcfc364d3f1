// JSON through texts and back
var data = { name: "grüße", list: [1, 2.5, "three", [4]], nested: { yes: true, no: false, none: undefined } };
var text = JSON.stringify(data);
print(text);
var back = JSON.parse(text);
print(back.list[3][0], back.name.length, JSON.stringify(back) == text);
print(JSON.parse("[1, 2"));
