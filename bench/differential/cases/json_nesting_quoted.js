// brackets inside JSON strings do not count towards the nesting; texts outside ASCII nest too
var quoted = "[\"[[[[\", \"ä]]\", '\\\\\"[', 1]";
print(quoted.parseAsJSON());
var wide = "\"grüße\"";
for (var j = 0; j < 600; j++) wide = "[" + wide + "]";
print(wide.parseAsJSON());
