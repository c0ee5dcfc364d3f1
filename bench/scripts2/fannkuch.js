// fannkuch-redux: every permutation of n items, flipped by its first item until a one leads; the
// checksum of flip counts and the largest count are the check
function fannkuch(n)
{
    var perm = [], perm1 = [], count = [];

    for (var i = 0; i < n; i++)
    {
        perm.push(0);
        perm1.push(i);
        count.push(0);
    }

    var maxFlips = 0, checksum = 0, permCount = 0, r = n;

    while (true)
    {
        while (r != 1)
        {
            count[r - 1] = r;
            r--;
        }

        for (var a = 0; a < n; a++)
            perm[a] = perm1[a];

        var flips = 0;
        var k = perm[0];

        while (k != 0)
        {
            var lo = 0, hi = k;

            while (lo < hi)
            {
                var t = perm[lo];
                perm[lo] = perm[hi];
                perm[hi] = t;
                lo++;
                hi--;
            }

            flips++;
            k = perm[0];
        }

        if (flips > maxFlips)
            maxFlips = flips;

        checksum += permCount % 2 == 0 ? flips : -flips;

        while (true)
        {
            if (r == n)
                return [checksum, maxFlips];

            var first = perm1[0];

            for (var b = 0; b < r; b++)
                perm1[b] = perm1[b + 1];

            perm1[r] = first;
            count[r]--;

            if (count[r] > 0)
                break;

            r++;
        }

        permCount++;
    }
}

var sums = 0, result = null;

for (var run = 0; run < 4; run++)
{
    result = fannkuch(8);
    sums += result[0];
}

print(sums, result[0], result[1]);
