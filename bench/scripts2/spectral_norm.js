// spectral norm of the infinite matrix 1 / ((i + j) (i + j + 1) / 2 + i + 1), by the power method
// on an n by n corner; the norm in billionths is the check
function a(i, j)
{
    return 1 / ((i + j) * (i + j + 1) / 2 + i + 1);
}

function multiplyAv(n, v, av)
{
    for (var i = 0; i < n; i++)
    {
        var sum = 0;

        for (var j = 0; j < n; j++)
            sum += a(i, j) * v[j];

        av[i] = sum;
    }
}

function multiplyAtv(n, v, atv)
{
    for (var i = 0; i < n; i++)
    {
        var sum = 0;

        for (var j = 0; j < n; j++)
            sum += a(j, i) * v[j];

        atv[i] = sum;
    }
}

function multiplyAtAv(n, v, out, tmp)
{
    multiplyAv(n, v, tmp);
    multiplyAtv(n, tmp, out);
}

var n = 300;
var u = [], v = [], tmp = [];

for (var i = 0; i < n; i++)
{
    u.push(1);
    v.push(0);
    tmp.push(0);
}

for (var step = 0; step < 10; step++)
{
    multiplyAtAv(n, u, v, tmp);
    multiplyAtAv(n, v, u, tmp);
}

var vBv = 0, vv = 0;

for (var k = 0; k < n; k++)
{
    vBv += u[k] * v[k];
    vv += v[k] * v[k];
}

print(Math.round(Math.sqrt(vBv / vv) * 1e9));
