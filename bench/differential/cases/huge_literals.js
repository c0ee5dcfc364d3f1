// long texts and long arrays, and a number literal too long for a double
var t = "0123456789";
for (var i = 0; i < 14; i++) t += t;
print(t.length, t.charAt(163839), t.charCodeAt(100000), t.substring(163830, 163840));
var a = [];
for (var j = 0; j < 20000; j++) a.push(j % 13);
print(a.length, a.pop(), a.indexOf(12));
print(1e400, -1e400, 123456789012345678901234567890);
