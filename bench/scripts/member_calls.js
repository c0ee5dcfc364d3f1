// calls of an object's methods that read and write the object through this
var counter = { value: 0, add: function(d) { this.value = (this.value + d) % 1000003; return this.value; } };
var sum = 0;

for (var i = 0; i < 600000; i++)
    sum = (sum + counter.add(i)) % 1000003;

print(sum);
