// unbounded recursion ends with the stack-overflow error, after the same number of calls
var depth = 0;
function down() { depth++; return down(); }
print("before");
down();
