// recursive functions: Fibonacci, Takeuchi and Ackermann
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

function tak(x, y, z)
{
    if (y >= x)
        return z;

    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
}

function ack(m, n)
{
    if (m == 0)
        return n + 1;

    if (n == 0)
        return ack(m - 1, 1);

    return ack(m - 1, ack(m, n - 1));
}

print(fib(29), tak(24, 16, 8), ack(2, 300));
