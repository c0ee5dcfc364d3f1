// binary trees: many short-lived trees of each depth built and walked beside one long-lived tree;
// the node counts are the check
function bottomUp(depth)
{
    if (depth == 0)
        return { left: null, right: null };

    return { left: bottomUp(depth - 1), right: bottomUp(depth - 1) };
}

function check(tree)
{
    if (tree.left == null)
        return 1;

    return 1 + check(tree.left) + check(tree.right);
}

var maxDepth = 13;
var stretch = check(bottomUp(maxDepth + 1));
var longLived = bottomUp(maxDepth);
var lines = [];

for (var depth = 4; depth <= maxDepth; depth += 2)
{
    var iterations = 1 << (maxDepth - depth + 4);
    var sum = 0;

    for (var i = 0; i < iterations; i++)
        sum += check(bottomUp(depth));

    lines.push(iterations + ":" + sum);
}

print(stretch, lines.join(" "), check(longLived));
