// the sieve of Eratosthenes on an array of flags, run again and again; the count of primes and
// the largest one are the check
function sieve(limit)
{
    var flags = [];

    for (var i = 0; i <= limit; i++)
        flags[i] = true;

    flags[0] = false;
    flags[1] = false;

    for (var p = 2; p * p <= limit; p++)
    {
        if (flags[p])
        {
            for (var m = p * p; m <= limit; m += p)
                flags[m] = false;
        }
    }

    var count = 0, largest = 0;

    for (var k = 0; k <= limit; k++)
    {
        if (flags[k])
        {
            count++;
            largest = k;
        }
    }

    return count * 1000000 + largest % 1000000;
}

var total = 0, last = 0;

for (var run = 0; run < 20; run++)
{
    last = sieve(100000);
    total = (total + last) % 1000003;
}

print(last, total);
