// texts grown by += and characters read by charCodeAt and charAt give what a new text and a
// method call give: whatever the right side does to the variable, whoever else holds the text, in
// the root, in a function and in a register, and once the String class is changed
var t = "a";
function replaces() { t = "zz"; return "b"; }
t += replaces();
print(t);

t = "x";
function appends() { t += "y"; return "z"; }
t += appends();
print(t);

var held = "abc";
var copy = held;
var list = [held];
held += "d";
print(held, copy, list[0]);

var mixed = "n";
var nothing;
mixed += 5;
mixed += 2.5;
mixed += true;
mixed += nothing;
mixed += "";
mixed += [1, 2];
print(mixed);

var empty = "";
empty += "first";
print(empty, (empty += "!"), empty);

var number = 4;
number += "2";
print(number, typeof number);

function build(count)
{
    var text = "";

    for (var i = 0; i < count; i++)
        text += "piece" + i + ";";

    var again = text;
    text += "end";
    return text.length + " " + again.length + " " + text.substring(text.length - 12, text.length);
}

print(build(1000));

reg registered = "r";

for (var i = 0; i < 3; i++)
    registered += i;

print(registered);

var long = "";

for (var i = 0; i < 40; i++)
    long += "\u00e9t\u00e9 ";

print(long.length, long.charAt(157), long.charCodeAt(158), long.charAt(0), long.charCodeAt(1));

var word = "hello";
print(word.charCodeAt(1.7), word.charCodeAt("2"), word.charCodeAt(true), word.charAt(-0.5), word.charCodeAt(1e20), word.charAt(4), word.charCodeAt(99));
print(word.charCodeAt(), word.charAt(1, 2), "".charAt(0) == "", "".charCodeAt(0));

function changesWord() { word = "world"; return 0; }
print(word.charAt(changesWord()), word);

var own = { charAt: function(i) { return "own" + i; }, charCodeAt: function(i) { return i * 2; } };
print(own.charAt(3), own.charCodeAt(4));

String.charCodeAt = function(i) { return "replaced " + i; };
print("abc".charCodeAt(1), "abc".charAt(1));
