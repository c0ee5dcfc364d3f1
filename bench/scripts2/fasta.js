// fasta: a repeated sequence and two weighted random ones from a linear congruential generator,
// cut into lines of sixty; the line count and a checksum of the letters are the check
var IM = 139968, IA = 3877, IC = 29573;
var last = 42;

function random(max)
{
    last = (last * IA + IC) % IM;
    return max * last / IM;
}

var alu = "GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGGGAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGACCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAATACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCAGCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGGAGGCGG";

var iub = [["a", 0.27], ["c", 0.12], ["g", 0.12], ["t", 0.27], ["B", 0.02], ["D", 0.02], ["H", 0.02], ["K", 0.02],
           ["M", 0.02], ["N", 0.02], ["R", 0.02], ["S", 0.02], ["V", 0.02], ["W", 0.02], ["Y", 0.02]];
var homoSapiens = [["a", 0.3029549426680], ["c", 0.1979883004921], ["g", 0.1975473066391], ["t", 0.3015094502008]];

var lines = 0, checksum = 0;

function emit(line)
{
    lines++;

    for (var i = 0; i < line.length; i += 7)
        checksum = (checksum * 31 + line.charCodeAt(i)) % 1000003;
}

function repeatFasta(source, n)
{
    var pos = 0;

    while (n > 0)
    {
        var len = n < 60 ? n : 60;
        var line = "";

        for (var i = 0; i < len; i++)
        {
            line += source.charAt(pos);
            pos++;

            if (pos == source.length)
                pos = 0;
        }

        emit(line);
        n -= len;
    }
}

function cumulative(table)
{
    var p = 0;

    for (var i = 0; i < table.length; i++)
    {
        p += table[i][1];
        table[i][1] = p;
    }
}

function randomFasta(table, n)
{
    while (n > 0)
    {
        var len = n < 60 ? n : 60;
        var line = "";

        for (var i = 0; i < len; i++)
        {
            var r = random(1);
            var k = 0;

            while (k < table.length - 1 && r >= table[k][1])
                k++;

            line += table[k][0];
        }

        emit(line);
        n -= len;
    }
}

cumulative(iub);
cumulative(homoSapiens);

var n = 80000;
repeatFasta(alu, n * 2);
randomFasta(iub, n * 3);
randomFasta(homoSapiens, n * 5);
print(lines, checksum);
