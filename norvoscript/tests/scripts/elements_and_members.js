// elements of arrays and members of plain objects read and written where they are stored give
// what the long ways give: indexes of every kind, places past the end, equal arrays stored in a
// member, objects held twice, and numbers of every kind in variables the operators read
var data = [10, 20, 30];
var two = 2;
var real = 1.7;
var text = "1";
var yes = true;
var nothing;
print(data[0], data[two], data[real], data[text], data[yes], data[nothing], data[-1], data[3], data[4294967297]);

data[two] = 33;
data[real] = 21;
data[5] = 60;
print(data.length, data[2], data[1], data[4], data[5]);

function writeAll(values, count)
{
    for (var i = 0; i < count; i++)
        values[i] = values[i] * 2 + i;

    var sum = 0;

    for (var j = 0; j < values.length; j++)
        sum += values[j];

    return sum;
}

print(writeAll([1, 2, 3, 4], 4), writeAll([1.5, 2.5], 2));

var holder = { list: [1, 2], point: { x: 1 } };
var sameContent = [1, 2];
holder.list = sameContent;
sameContent.push(3);
print(holder.list.length, sameContent.length);

var other = [5];
holder.list = other;
other.push(6);
print(holder.list.length);

var alias = holder.point;
alias.x = 5;
holder.point.y = 7;
print(holder.point.x, alias.y, holder.missing, holder.point.missing);

holder.point = "text";
print(holder.point, alias.x);

var counter = { value: 1, step: function(d) { this.value = this.value * 2 + d; return this.value; } };
print(counter.step(1), counter.step(2.5), counter.value);

var big = 9007199254740000;
var small = "1234567".length;
var half = 0.5;
var flag = true;
print(big + small, small * half, small - flag, big % small, small / 2, flag + flag, half + nothing, small < half, small == 7);
