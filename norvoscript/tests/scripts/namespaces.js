// namespaces with their own constants, registers and inline functions
namespace Gain
{
    const var unity = 1.0;
    reg level = 0.5;

    inline function apply(x) { return x * level * unity; }
    inline function selfPrefixed(x) { return Gain.apply(x) + apply(x); }
}

namespace Other
{
    const var unity = 2;
}

print(Gain.unity, Other.unity, Gain.apply(4));
Gain.level = 0.25;
print(Gain.apply(4), Gain.selfPrefixed(4));

const var unity = 3;
print(unity, Gain.unity);
