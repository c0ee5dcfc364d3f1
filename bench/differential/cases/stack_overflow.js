// unbounded recursion ends with the stack-overflow error at the same depth (printed every 100 calls)
function down(d) { if (d % 100 == 0) print(d); return down(d + 1); }
print("before");
down(1);
