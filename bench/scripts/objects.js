// reads and writes of object members
var point = { x: 1, y: 2, z: 3 };
var sum = 0;

for (var i = 0; i < 300000; i++)
{
    point.x = point.y + i % 7;
    point.y = point.z - point.x % 5;
    sum += point.x + point.y;
}

print(sum);
