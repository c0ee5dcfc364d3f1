// method calls on several script objects of one layout, in a loop
function makeAccount(start)
{
    return { balance: start, deposit: function(x) { this.balance = (this.balance + x) % 100003; return this.balance; },
             scaled: function(k) { return this.balance * k % 997; } };
}

var accounts = [makeAccount(1), makeAccount(2), makeAccount(3), makeAccount(4)];
var sum = 0;

for (var i = 0; i < 150000; i++)
{
    var a = accounts[i % 4];
    sum = (sum + a.deposit(i % 50) + a.scaled(3)) % 1000003;
}

print(sum);
