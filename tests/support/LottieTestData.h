#pragma once

#include <juce_core/juce_core.h>

namespace brindle::test
{
// A 100 × 80 Lottie animation of 60 frames at 30 per second: a red square whose opacity fades
// from full at frame 0 to none at frame 60.
inline juce::String squareLottieAnimation()
{
    return R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":100,"h":80,"layers":[
        {"ddd":0,"ind":1,"ty":4,"nm":"square","ip":0,"op":60,"st":0,
         "ks":{"o":{"a":1,"k":[{"t":0,"s":[100],"e":[0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":60}]},
               "r":{"a":0,"k":0},"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
         "shapes":[{"ty":"gr","it":[
             {"ty":"rc","d":1,"s":{"a":0,"k":[100,80]},"p":{"a":0,"k":[50,40]},"r":{"a":0,"k":0}},
             {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},
             {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";
}
} // namespace brindle::test
