// the n-queens puzzle by backtracking over arrays of taken columns and diagonals; the number of
// placements found is the check
var columns = [], rising = [], falling = [];

function place(row, n)
{
    if (row == n)
        return 1;

    var found = 0;

    for (var c = 0; c < n; c++)
    {
        if (columns[c] == 0 && rising[row + c] == 0 && falling[row - c + n] == 0)
        {
            columns[c] = 1;
            rising[row + c] = 1;
            falling[row - c + n] = 1;
            found += place(row + 1, n);
            columns[c] = 0;
            rising[row + c] = 0;
            falling[row - c + n] = 0;
        }
    }

    return found;
}

function solve(n)
{
    for (var i = 0; i < 2 * n + 1; i++)
    {
        columns[i] = 0;
        rising[i] = 0;
        falling[i] = 0;
    }

    return place(0, n);
}

var total = 0;

for (var run = 0; run < 100; run++)
    total += solve(8);

print(total, solve(6), solve(10), solve(10));
