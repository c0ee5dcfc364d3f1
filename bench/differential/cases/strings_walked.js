// walking short and long texts with and without characters outside ASCII, forward and backward
var texts = ["plain ascii", "grüße aus köln", "€ and ¥", "日本語のテキスト", "", "mixed ä and z"];
var long = texts.length;
for (var k = 0; k < long; k++) { var t = texts[k]; for (var r = 0; r < 6; r++) t += t; texts.push(t); }
for (var i = 0; i < texts.length; i++)
{
    var t = texts[i];
    var codes = 0;
    var back = "";
    for (var j = 0; j < t.length; j++) { codes += t.charCodeAt(j); back = t.charAt(j) + back; }
    for (var j = t.length - 1; j >= 0; j -= 3) codes += t.charCodeAt(j) + t.substring(j, j + 5).length;
    print(t.length, codes, back, t[2], t.charAt(-1), t.charCodeAt(99), t.substring(1, 4), t.substring(4, 1), t.indexOf("ä"));
}
