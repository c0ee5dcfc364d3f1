// an error five calls deep names the innermost position
function f5(x) { return x.member.deeper; }
function f4(x) { return f5(x) + 1; }
function f3(x) { return f4(x) + 1; }
function f2(x) { return f3(x) + 1; }
function f1(x) { return f2(x) + 1; }
print(f1({ member: { deeper: 4 } }));
print(f1(undefined));
