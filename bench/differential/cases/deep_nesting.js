// a text that nests JSON far too deeply is refused, not followed
var open = "";
for (var i = 0; i < 5000; i++) open += "[";
print(open.length);
print(open.parseAsJSON());
