// too few and too many arguments for script functions
function two(a, b) { return "" + a + "/" + b; }
print(two(), two(1), two(1, 2), two(1, 2, 3), two(1, 2, 3, 4, 5, 6, 7, 8, 9));
function eight(a, b, c, d, e, f, g, h) { return a + b + c + d + e + f + g + h; }
print(eight(1, 2, 3, 4, 5, 6, 7, 8));
