// the incremental constraint solver: a chain of equalities and a projection of scaled variables,
// planned and replanned as edits come and go; the values reached are the check
var REQUIRED = 0, STRONG_PREFERRED = 1, PREFERRED = 2, STRONG_DEFAULT = 3, NORMAL = 4, WEAK_DEFAULT = 5, WEAKEST = 6;
var STAY = 0, EDIT = 1, EQUALITY = 2, SCALE = 3;
var NONE = 0, FORWARD = 1, BACKWARD = 2;
var currentMark = 0;
var failures = 0;

function newVariable(name, value)
{
    return { name: name, value: value, constraints: [], determinedBy: null, mark: 0, walkStrength: WEAKEST, stay: true };
}

function removeFromList(list, item)
{
    var j = 0;

    for (var i = 0; i < list.length; i++)
    {
        if (list[i] != item)
        {
            list[j] = list[i];
            j++;
        }
    }

    while (list.length > j)
        list.pop();
}

function removeConstraintOf(v, c)
{
    removeFromList(v.constraints, c);

    if (v.determinedBy == c)
        v.determinedBy = null;
}

function isUnary(c) { return c.kind == STAY || c.kind == EDIT; }
function isInput(c) { return c.kind == EDIT; }
function isSatisfied(c) { return isUnary(c) ? c.satisfied : c.direction != NONE; }
function output(c) { return isUnary(c) ? c.myOutput : (c.direction == FORWARD ? c.v2 : c.v1); }
function input(c) { return c.direction == FORWARD ? c.v1 : c.v2; }

function addToGraph(c)
{
    if (isUnary(c))
    {
        c.myOutput.constraints.push(c);
        c.satisfied = false;
        return;
    }

    c.v1.constraints.push(c);
    c.v2.constraints.push(c);

    if (c.kind == SCALE)
    {
        c.scale.constraints.push(c);
        c.offset.constraints.push(c);
    }

    c.direction = NONE;
}

function removeFromGraph(c)
{
    if (isUnary(c))
    {
        if (c.myOutput != null)
            removeConstraintOf(c.myOutput, c);

        c.satisfied = false;
        return;
    }

    if (c.v1 != null)
        removeConstraintOf(c.v1, c);

    if (c.v2 != null)
        removeConstraintOf(c.v2, c);

    if (c.kind == SCALE)
    {
        if (c.scale != null)
            removeConstraintOf(c.scale, c);

        if (c.offset != null)
            removeConstraintOf(c.offset, c);
    }

    c.direction = NONE;
}

function chooseMethod(c, mark)
{
    if (isUnary(c))
    {
        c.satisfied = c.myOutput.mark != mark && c.strength < c.myOutput.walkStrength;
        return;
    }

    if (c.v1.mark == mark)
    {
        c.direction = c.v2.mark != mark && c.strength < c.v2.walkStrength ? FORWARD : NONE;
        return;
    }

    if (c.v2.mark == mark)
    {
        c.direction = c.v1.mark != mark && c.strength < c.v1.walkStrength ? BACKWARD : NONE;
        return;
    }

    if (c.v1.walkStrength > c.v2.walkStrength)
        c.direction = c.strength < c.v1.walkStrength ? BACKWARD : NONE;
    else
        c.direction = c.strength < c.v2.walkStrength ? FORWARD : BACKWARD;
}

function markInputs(c, mark)
{
    if (isUnary(c))
        return;

    input(c).mark = mark;

    if (c.kind == SCALE)
    {
        c.scale.mark = mark;
        c.offset.mark = mark;
    }
}

function inputsKnown(c, mark)
{
    if (isUnary(c))
        return true;

    var i = input(c);
    return i.mark == mark || i.stay || i.determinedBy == null;
}

function markUnsatisfied(c)
{
    if (isUnary(c))
        c.satisfied = false;
    else
        c.direction = NONE;
}

function execute(c)
{
    if (c.kind == EQUALITY)
    {
        output(c).value = input(c).value;
    }
    else if (c.kind == SCALE)
    {
        if (c.direction == FORWARD)
            c.v2.value = c.v1.value * c.scale.value + c.offset.value;
        else
            c.v1.value = Math.round((c.v2.value - c.offset.value) / c.scale.value);
    }
}

function recalculate(c)
{
    if (isUnary(c))
    {
        c.myOutput.walkStrength = c.strength;
        c.myOutput.stay = ! isInput(c);

        if (c.myOutput.stay)
            execute(c);

        return;
    }

    var ihn = input(c), out = output(c);
    out.walkStrength = c.strength > ihn.walkStrength ? c.strength : ihn.walkStrength;
    out.stay = ihn.stay;

    if (c.kind == SCALE)
        out.stay = ihn.stay && c.scale.stay && c.offset.stay;

    if (out.stay)
        execute(c);
}

function addConstraintsConsumingTo(v, coll)
{
    var determining = v.determinedBy;

    for (var i = 0; i < v.constraints.length; i++)
    {
        var c = v.constraints[i];

        if (c != determining && isSatisfied(c))
            coll.push(c);
    }
}

function addPropagate(c, mark)
{
    var todo = [c];

    while (todo.length > 0)
    {
        var d = todo.pop();

        if (output(d).mark == mark)
        {
            incrementalRemove(c);
            return false;
        }

        recalculate(d);
        addConstraintsConsumingTo(output(d), todo);
    }

    return true;
}

function satisfy(c, mark)
{
    chooseMethod(c, mark);

    if (! isSatisfied(c))
    {
        if (c.strength == REQUIRED)
            failures++;

        return null;
    }

    markInputs(c, mark);
    var out = output(c);
    var overridden = out.determinedBy;

    if (overridden != null)
        markUnsatisfied(overridden);

    out.determinedBy = c;

    if (! addPropagate(c, mark))
        failures++;

    out.mark = mark;
    return overridden;
}

function incrementalAdd(c)
{
    currentMark++;
    var mark = currentMark;
    var overridden = satisfy(c, mark);

    while (overridden != null)
        overridden = satisfy(overridden, mark);
}

function removePropagateFrom(out)
{
    out.determinedBy = null;
    out.walkStrength = WEAKEST;
    out.stay = true;
    var unsatisfied = [];
    var todo = [out];

    while (todo.length > 0)
    {
        var v = todo.pop();

        for (var i = 0; i < v.constraints.length; i++)
        {
            if (! isSatisfied(v.constraints[i]))
                unsatisfied.push(v.constraints[i]);
        }

        var determining = v.determinedBy;

        for (var j = 0; j < v.constraints.length; j++)
        {
            var next = v.constraints[j];

            if (next != determining && isSatisfied(next))
            {
                recalculate(next);
                todo.push(output(next));
            }
        }
    }

    return unsatisfied;
}

function incrementalRemove(c)
{
    var out = output(c);
    markUnsatisfied(c);
    removeFromGraph(c);
    var unsatisfied = removePropagateFrom(out);
    var strength = REQUIRED;

    do
    {
        for (var i = 0; i < unsatisfied.length; i++)
        {
            if (unsatisfied[i].strength == strength)
                incrementalAdd(unsatisfied[i]);
        }

        strength++;
    } while (strength != WEAKEST);
}

function addConstraint(c)
{
    addToGraph(c);
    incrementalAdd(c);
    return c;
}

function unary(kind, v, strength)
{
    return addConstraint({ kind: kind, strength: strength, myOutput: v, satisfied: false });
}

function binary(kind, a, b, strength)
{
    return addConstraint({ kind: kind, strength: strength, v1: a, v2: b, direction: NONE });
}

function scaled(src, scale, offset, dest, strength)
{
    return addConstraint({ kind: SCALE, strength: strength, v1: src, v2: dest, scale: scale, offset: offset, direction: NONE });
}

function destroyConstraint(c)
{
    if (isSatisfied(c))
        incrementalRemove(c);
    else
        removeFromGraph(c);
}

function makePlan(sources)
{
    currentMark++;
    var mark = currentMark;
    var plan = [];
    var todo = sources;
    var first = 0;

    while (first < todo.length)
    {
        var c = todo[first];
        first++;

        if (output(c).mark != mark && inputsKnown(c, mark))
        {
            plan.push(c);
            output(c).mark = mark;
            addConstraintsConsumingTo(output(c), todo);
        }
    }

    return plan;
}

function extractPlan(constraints)
{
    var sources = [];

    for (var i = 0; i < constraints.length; i++)
    {
        if (isInput(constraints[i]) && isSatisfied(constraints[i]))
            sources.push(constraints[i]);
    }

    return makePlan(sources);
}

function executePlan(plan)
{
    for (var i = 0; i < plan.length; i++)
        execute(plan[i]);
}

function chainTest(n)
{
    var prev = null, first = null, last = null;

    for (var i = 0; i <= n; i++)
    {
        var v = newVariable("v" + i, 0);

        if (prev != null)
            binary(EQUALITY, prev, v, REQUIRED);

        if (i == 0)
            first = v;

        if (i == n)
            last = v;

        prev = v;
    }

    unary(STAY, last, STRONG_DEFAULT);
    var edit = unary(EDIT, first, PREFERRED);
    var plan = extractPlan([edit]);
    var sum = 0;

    for (var k = 0; k < 100; k++)
    {
        first.value = k;
        executePlan(plan);

        if (last.value != k)
            failures++;

        sum += last.value;
    }

    return sum;
}

function change(v, newValue)
{
    var edit = unary(EDIT, v, PREFERRED);
    var plan = extractPlan([edit]);

    for (var i = 0; i < 10; i++)
    {
        v.value = newValue;
        executePlan(plan);
    }

    destroyConstraint(edit);
}

function projectionTest(n)
{
    var scale = newVariable("scale", 10), offset = newVariable("offset", 1000);
    var src = null, dst = null;
    var dests = [];

    for (var i = 0; i < n; i++)
    {
        src = newVariable("src" + i, i);
        dst = newVariable("dst" + i, i);
        dests.push(dst);
        unary(STAY, src, NORMAL);
        scaled(src, scale, offset, dst, REQUIRED);
    }

    change(src, 17);

    if (dst.value != 1170)
        failures++;

    change(dst, 1050);

    if (src.value != 5)
        failures++;

    change(scale, 5);
    var sum = 0;

    for (var j = 0; j < n - 1; j++)
    {
        if (dests[j].value != j * 5 + 1000)
            failures++;

        sum += dests[j].value;
    }

    change(offset, 2000);

    for (var k = 0; k < n - 1; k++)
    {
        if (dests[k].value != k * 5 + 2000)
            failures++;

        sum += dests[k].value;
    }

    return sum;
}

var total = 0;

for (var run = 0; run < 30; run++)
    total = (total + chainTest(100) + projectionTest(100)) % 1000003;

print(total, failures);
