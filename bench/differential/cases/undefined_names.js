// reading a name nobody declared
function reads() { return neverDeclared * 2; }
print("start");
print(reads());
