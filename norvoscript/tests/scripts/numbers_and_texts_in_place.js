// numbers written over numbers where a variable keeps them, texts read where they are kept and
// the String class's methods called on a variable's text give what evaluating them anew gives
var a = 1;
a++;
a += 2;
a -= 0.5;
print(a, typeof a);
a *= 4; print(a);
a /= 3; print(a);
a %= 2; print(a);

var big = 9223372036854775807;
big++;
var flag = true;
flag++;
var letter = "x";
letter++;
var nothing;
nothing += 1;
print(big, flag, letter, nothing);

var bits = 5;
bits <<= 2; print(bits);
bits >>= 1; print(bits);
bits |= 1; print(bits);
bits &= 6; print(bits);
bits ^= 3; print(bits);

var half = 2.5;
half++; print(half);
half--; print(half);
var wide = 1 << 31;
wide++;
var zero = 7;
zero %= 0;
var none = 0;
none /= 0;
print(wide, zero, none);

var kinds = 1;
kinds = 2.5; print(kinds, typeof kinds);
kinds = 3; print(kinds + 1);
kinds = "text"; print(kinds);
kinds = 4; print(kinds * 2);

function locals() { var n = 3; n++; n += 2; return n; }
var point = { x: 1 };
point.x++;
point.x += 2;
var cells = [1];
cells[0]++;
cells[0] += 3;
print(locals(), point.x, cells[0]);

// texts and whole numbers joined, numbers of both sizes and signs
var count = -12;
var text = "n";
print(text + count, count + text, text + (1 << 31), "" + 7, 7 + "", true + text, text + 2.5, text + undefined);
print(text == "n", text < "o", text + text, (text + count).length);

// methods on a text in a variable, with arguments read in place and arguments that change it
var word = "alpha";
var at = 1;
print(word.substring(at, 3), word.indexOf("a"), word.lastIndexOf("a"), word.toUpperCase(), word.charCodeAt(at), word.charAt(at));
print(word.substring(), word.indexOf(), word.lastIndexOf(""), word.split("l"), word.contains("ph"), word.replace("a", "o"));
function changesWord() { word = "omega"; return 2; }
print(word.substring(changesWord(), 4), word);
function changesAgain() { word = "delta"; return "e"; }
print(word.indexOf(changesAgain()), word);
print(word.fromCharCode(65), word.concat(1, "b"), word.getTrailingIntValue(), word.hash());
String.indexOf = function(t) { return "replaced " + t; };
print(word.indexOf("l"), word.substring(1, 2));

// chains of sums: the left sum's text is the chain's own, however a variable shares it
var shared = "ab";
var viaEmpty = ("" + shared) + "c";
var viaEmptyRight = (shared + "") + "d";
var chained = "x" + shared + "-" + 12 + "€" + shared + "";
var built = "";
for (var k = 0; k < 3; k++) built += "item" + k + "," + "日本";
print(shared, viaEmpty, viaEmptyRight, chained, built, built.length);
print(("" + "") + "", (shared + shared) + 1, 1 + 2 + shared, shared + 1 + 2, ("a" + 1.5) + true);

// a text meets numbers past the integers' range: the number is no integer, whatever it would cut to
var huge = 1 / 0;
var notANumber = 0 / 0;
print("n" + huge, -huge + "n", "n" + notANumber, notANumber + "n", "n" + 1e300 * 1e300, 1e19 + "n");
