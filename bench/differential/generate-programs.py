#!/usr/bin/env python3
"""Writes COUNT random NorvoScript programs (program-00000.js, ...) into a folder.

    generate-programs.py FOLDER COUNT SEED

Program i is drawn from the seed SEED + i alone, so a failing program can be made again by its number.
The programs mix arithmetic, texts (with characters outside ASCII), arrays, objects, closures,
method calls, inline functions and recursion; some of their expressions fail at run time on purpose
(undefined names, calls of values that are no function, members of undefined), so error texts are
compared as well. Every loop and every recursion is bounded: each program ends quickly.
"""

import os
import random
import sys

TEXTS = ['""', '"a"', '"abc"', '"Hello, World"', '"x1,y2,z3"', '"grüße"', '"€uro"', '"日本語"', '"a b  c"', '"0123456789"']
INTEGERS = ['0', '1', '3', '12', '-7', '255', '0x1f']
NUMBERS = ['0', '1', '2', '3', '7', '10', '-4', '255', '1000', '0.5', '2.25', '-1.5', '1e3', '0x1f', '3.14159']


class Program:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.numbers = ['n0']
        self.texts = ['s0']
        self.arrays = ['a0']
        self.objects = ['o0']
        self.functions = []
        self.closures = []
        self.inlines = []
        self.counter = 0

    def fresh(self, prefix):
        self.counter += 1
        return '%s%d' % (prefix, self.counter)

    def pick(self, items):
        return self.rng.choice(items)

    def chance(self, p):
        return self.rng.random() < p

    # ---------------------------------------------------------------- expressions
    def number(self, depth=0):
        r = self.rng.random()
        if depth > 2 or r < 0.25:
            return self.pick(NUMBERS) if self.chance(0.5) else self.pick(self.numbers)
        if r < 0.55:
            if self.chance(0.15):
                # the bitwise operators take integers only
                return '(%s %s %s)' % (self.pick(INTEGERS), self.pick(['&', '|', '^', '<<', '>>']), self.pick(INTEGERS + self.numbers[:1]))
            op = self.pick(['+', '-', '*', '/', '%'])
            return '(%s %s %s)' % (self.number(depth + 1), op, self.number(depth + 1))
        if r < 0.65:
            return '(%s ? %s : %s)' % (self.condition(depth + 1), self.number(depth + 1), self.number(depth + 1))
        if r < 0.75:
            return '%s.length' % self.pick(self.texts + self.arrays)
        if r < 0.82:
            return '%s.charCodeAt(%s)' % (self.pick(self.texts), self.small())
        if r < 0.88:
            return 'Math.%s' % self.pick(['abs(%s)', 'floor(%s)', 'round(%s)', 'sqrt(%s)', 'max(%s, 3)', 'min(%s, 3)', 'pow(%s, 2)', 'sign(%s)']) % self.number(depth + 1)
        if r < 0.94 and self.functions:
            name, arity = self.pick(self.functions)
            return '%s(%s)' % (name, ', '.join(self.value(depth + 1) for _ in range(self.arity_of_call(arity))))
        if r < 0.97:
            return '%s.indexOf(%s)' % (self.pick(self.texts), self.pick(TEXTS))
        return '%s[%s]' % (self.pick(self.arrays), self.small())

    def arity_of_call(self, arity):
        return arity if self.chance(0.85) else max(0, arity + self.pick([-1, 1, 2]))

    def small(self):
        return self.pick(['0', '1', '2', '3', '5', '-1', '100']) if self.chance(0.7) else self.pick(self.numbers)

    def text(self, depth=0):
        r = self.rng.random()
        if depth > 2 or r < 0.3:
            return self.pick(TEXTS) if self.chance(0.5) else self.pick(self.texts)
        if r < 0.5:
            return '(%s + %s)' % (self.text(depth + 1), self.value(depth + 1, plain=True))
        if r < 0.6:
            return '%s.substring(%s, %s)' % (self.pick(self.texts), self.small(), self.small())
        if r < 0.68:
            return '%s.charAt(%s)' % (self.pick(self.texts), self.small())
        if r < 0.74:
            return '%s[%s]' % (self.pick(self.texts), self.small())
        if r < 0.8:
            return '%s.%s()' % (self.pick(self.texts), self.pick(['toUpperCase', 'toLowerCase', 'trim', 'capitalize']))
        if r < 0.86:
            return '%s.replace(%s, %s)' % (self.pick(self.texts), self.pick(TEXTS), self.pick(TEXTS))
        if r < 0.92:
            return '%s.join(%s)' % (self.pick(self.arrays), self.pick(['","', '"-"', '""']))
        return 'typeof %s' % self.value(depth + 1)

    def array(self, depth=0):
        r = self.rng.random()
        if depth > 2 or r < 0.4:
            return '[%s]' % ', '.join(self.value(depth + 1, plain=True) for _ in range(self.rng.randint(0, 4)))
        if r < 0.6:
            return self.pick(self.arrays)
        if r < 0.75:
            return '%s.split(%s)' % (self.pick(self.texts), self.pick(['","', '" "', '""']))
        if r < 0.9 and self.closures:
            return '%s.map(%s)' % (self.pick(self.arrays), self.pick(self.closures))
        return '%s.concat(%s)' % (self.pick(self.arrays), self.array(depth + 1))

    def object(self, depth=0):
        if depth > 2 or self.chance(0.5):
            return self.pick(self.objects)
        fields = ', '.join('%s: %s' % (self.pick(['x', 'y', 'name', 'list']), self.value(depth + 1)) for _ in range(self.rng.randint(0, 3)))
        return '{ %s }' % fields

    def condition(self, depth=0):
        r = self.rng.random()
        if r < 0.5:
            op = self.pick(['<', '<=', '>', '>=', '==', '!=', '===', '!=='])
            return '%s %s %s' % (self.number(depth + 1), op, self.number(depth + 1))
        if r < 0.7:
            return '%s %s %s' % (self.text(depth + 1), self.pick(['==', '!=']), self.text(depth + 1))
        if r < 0.85:
            return '(%s) %s (%s)' % (self.condition(depth + 1), self.pick(['&&', '||']), self.condition(depth + 1))
        if r < 0.93:
            return 'isDefined(%s)' % self.value(depth + 1)
        return '!(%s)' % self.condition(depth + 1)

    def faulty(self):
        return self.pick([
            'undefinedName + 1',
            '%s.missingMember.x' % self.pick(self.objects),
            '%s()' % self.pick(self.numbers),
            '%s.noSuchMethod(1)' % self.pick(self.objects),
            '%s - 1' % self.pick(TEXTS[1:]),
            'missingFunction(%s)' % self.pick(self.numbers),
        ])

    def value(self, depth=0, plain=False):
        # an object turned into text (also in an array's join) shows its address: plain values hold none
        r = self.rng.random()
        if plain and 0.75 <= r < 0.93:
            return self.number(depth)
        if r < 0.4:
            return self.number(depth)
        if r < 0.65:
            return self.text(depth)
        if r < 0.75:
            return self.array(depth)
        if r < 0.82:
            return self.object(depth)
        if r < 0.9:
            return self.pick(['true', 'false', 'undefined', 'null'])
        if r < 0.93:
            return '%s.%s' % (self.pick(self.objects), self.pick(['x', 'y', 'name', 'list', 'count']))
        if r < 0.97 and self.closures:
            return '%s(%s)' % (self.pick(self.closures), self.value(depth + 1))
        if r < 0.985 and self.inlines:
            name, arity = self.pick(self.inlines)
            return '%s(%s)' % (name, ', '.join(self.number(depth + 1) for _ in range(arity)))
        return self.faulty() if self.chance(0.4) else self.number(depth)

    # ----------------------------------------------------------------- statements
    def emit(self, line):
        self.lines.append(line)

    def printed(self):
        return 'print(%s);' % ', '.join(self.value() for _ in range(self.rng.randint(1, 3)))

    def declare(self):
        r = self.rng.random()
        if r < 0.3:
            name = self.fresh('n')
            self.emit('var %s = %s;' % (name, self.number()))
            self.numbers.append(name)
        elif r < 0.45:
            name = self.fresh('s')
            self.emit('var %s = %s;' % (name, self.text()))
            self.texts.append(name)
        elif r < 0.55:
            # a long text, so that texts of every length are read by index
            name = self.fresh('s')
            self.emit('var %s = ""; for (var rep = 0; rep < %d; rep++) %s += %s;' % (name, self.rng.randint(5, 60), name, self.pick(TEXTS[1:])))
            self.texts.append(name)
        elif r < 0.75:
            name = self.fresh('a')
            self.emit('var %s = %s;' % (name, self.array()))
            self.arrays.append(name)
        else:
            name = self.fresh('o')
            self.emit('var %s = { x: %s, y: %s, name: %s, list: %s, count: 0, get: function() { return this.x; }, add: function(d) { this.count += d; return this.count; } };'
                      % (name, self.number(), self.number(), self.text(), self.array()))
            self.objects.append(name)

    def function(self):
        name = self.fresh('f')
        arity = self.rng.randint(0, 5)
        params = ['p%d' % i for i in range(arity)]
        kind = self.rng.random()
        if kind < 0.25 and arity >= 1:
            # bounded recursion on the first parameter
            body = 'if (!(p0 > 0) || p0 > 12) return %s; return %s(p0 - 1%s) + %s;' % (
                self.simple_of(params), name, ''.join(', ' + p for p in params[1:]), self.simple_of(params))
        else:
            body = 'var t = %s; return %s;' % (self.simple_of(params), self.simple_of(params + ['t']))
        self.emit('function %s(%s) { %s }' % (name, ', '.join(params), body))
        self.functions.append((name, arity))

    def simple_of(self, names):
        parts = [self.pick(names) if names and self.chance(0.7) else self.pick(NUMBERS) for _ in range(self.rng.randint(1, 3))]
        ops = [self.pick(['+', '-', '*', '%', '+']) for _ in parts[1:]]
        text = parts[0]
        for op, part in zip(ops, parts[1:]):
            text = '(%s %s %s)' % (text, op, part)
        return text

    def closure(self):
        name = self.fresh('c')
        captured = self.pick(self.numbers)
        if self.chance(0.5):
            self.emit('var %s = function [%s](v) { return v + %s; };' % (name, captured, captured))
        elif self.chance(0.5):
            self.emit('var %s = v => v * 2;' % name)
        else:
            self.emit('var %s = function(v) { var k = %s; return k + v; };' % (name, self.pick(NUMBERS)))
        self.closures.append(name)

    def inline(self):
        name = self.fresh('i')
        arity = self.rng.randint(1, 3)
        params = ['q%d' % i for i in range(arity)]
        self.emit('inline function %s(%s) { local r = %s; return r * 2; }' % (name, ', '.join(params), self.simple_of(params)))
        self.inlines.append((name, arity))

    def mutate(self):
        r = self.rng.random()
        if r < 0.2:
            self.emit('%s %s %s;' % (self.pick(self.numbers), self.pick(['=', '+=', '-=', '*=']), self.number()))
        elif r < 0.35:
            self.emit('%s += %s;' % (self.pick(self.texts), self.value(plain=True)))
        elif r < 0.5:
            self.emit('%s.push(%s);' % (self.pick(self.arrays), self.value(plain=True)))
        elif r < 0.58:
            self.emit('print(%s.pop());' % self.pick(self.arrays))
        elif r < 0.68:
            self.emit('%s[%s] = %s;' % (self.pick(self.arrays), self.small(), self.value(plain=True)))
        elif r < 0.8:
            self.emit('%s.%s = %s;' % (self.pick(self.objects), self.pick(['x', 'y', 'name', 'extra']), self.value()))
        elif r < 0.9:
            self.emit('print(%s.add(%s), %s.get());' % (self.pick(self.objects), self.number(), self.pick(self.objects)))
        else:
            self.emit('%s.sort(function(l, r) { return l < r ? -1 : (l > r ? 1 : 0); });' % self.pick(self.arrays))

    def loop(self):
        r = self.rng.random()
        count = self.rng.randint(0, 40)
        if r < 0.35:
            text = self.pick(self.texts)
            self.emit('var walked = 0; for (var w = 0; w < %s.length; w++) walked += %s.charCodeAt(w) %% 7;' % (text, text))
            self.emit('print(walked);')
        elif r < 0.55:
            self.emit('for (k in %s) print(k, %s[k]);' % (self.pick(self.arrays), self.pick(self.arrays)))
        elif r < 0.7:
            name = self.pick(self.numbers)
            self.emit('for (var j = 0; j < %d; j++) { %s = (%s + j * 3) %% 1009; if (j %% 5 == 4) continue; }' % (count, name, name))
        elif r < 0.85:
            self.emit('var guard = 0; while (guard < %d) { guard++; if (%s) break; }' % (count, self.condition()))
            self.emit('print(guard);')
        else:
            self.emit('switch (%s %% 3) { case 0: print("zero"); break; case 1: print("one"); default: print("other"); }' % self.number())

    def statement(self):
        r = self.rng.random()
        if r < 0.18:
            self.declare()
        elif r < 0.4:
            self.emit(self.printed())
        elif r < 0.5:
            self.function()
        elif r < 0.57:
            self.closure()
        elif r < 0.61:
            self.inline()
        elif r < 0.8:
            self.mutate()
        elif r < 0.93:
            self.loop()
        else:
            self.emit('if (%s) { %s } else { %s }' % (self.condition(), self.printed(), self.printed()))

    def build(self):
        self.emit('var n0 = %s;' % self.pick(NUMBERS))
        self.emit('var s0 = %s;' % self.pick(TEXTS))
        self.emit('var a0 = [%s];' % ', '.join(self.pick(NUMBERS + TEXTS) for _ in range(self.rng.randint(0, 5))))
        self.emit('var o0 = { x: 1, y: "two", name: "o", list: [1, 2], count: 0, get: function() { return this.x; }, add: function(d) { this.count += d; return this.count; } };')
        for _ in range(self.rng.randint(5, 30)):
            self.statement()
        self.emit('print(%s, %s, %s);' % (self.pick(self.numbers), self.pick(self.texts), self.pick(self.arrays)))
        return '\n'.join(self.lines) + '\n'


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: generate-programs.py FOLDER COUNT SEED')

    folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)

    for i in range(count):
        with open(os.path.join(folder, 'program-%05d.js' % i), 'w', encoding='utf-8') as f:
            f.write(Program(random.Random(seed + i)).build())


if __name__ == '__main__':
    main()
