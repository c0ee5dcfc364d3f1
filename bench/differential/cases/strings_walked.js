// walking texts with and without characters outside ASCII
var texts = ["plain ascii", "grüße aus köln", "€ and ¥", "日本語のテキスト", "", "mixed ä and z"];
for (var i = 0; i < texts.length; i++)
{
    var t = texts[i];
    var codes = 0;
    var back = "";
    for (var j = 0; j < t.length; j++) { codes += t.charCodeAt(j); back = t.charAt(j) + back; }
    print(t.length, codes, back, t[2], t.charAt(-1), t.charCodeAt(99), t.substring(1, 4), t.substring(4, 1), t.indexOf("ä"));
}
