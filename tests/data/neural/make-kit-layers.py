#!/usr/bin/env python3
"""Writes kit-layers.json: small kit-format models with their inputs and the outputs each step must
give. The outputs are worked out here, in plain Python straight from the weights as the file lays
them out, so that the layers in C++ are checked against arithmetic they do not share."""

import json
import math
import random

rng = random.Random(216)


def numbers(*dims):
    if len(dims) == 1:
        return [round(rng.uniform(-1.0, 1.0), 4) for _ in range(dims[0])]
    return [numbers(*dims[1:]) for _ in range(dims[0])]


def sigmoid(x):
    return 1.0 / (1.0 + math.exp(-x))


def activate(name, values):
    if name == "tanh":
        return [math.tanh(v) for v in values]
    if name == "relu":
        return [max(v, 0.0) for v in values]
    if name == "sigmoid":
        return [sigmoid(v) for v in values]
    return values


# Causal in time: kernel tap k of K reads the input (K - 1 - k) * dilation steps back.
def conv1d(layer, steps):
    kernel, bias = layer["weights"]
    size, dilation = layer["kernel_size"][0], layer["dilation"][0]
    n_in, n_out = len(kernel[0]), len(bias)
    out = []
    for t in range(len(steps)):
        y = list(bias)
        for k in range(size):
            back = t - (size - 1 - k) * dilation
            if back < 0:
                continue
            for i in range(n_in):
                for o in range(n_out):
                    y[o] += kernel[k][i][o] * steps[back][i]
        out.append(activate(layer["activation"], y))
    return out


# Inputs and outputs flattened feature-major: value (feature f, filter c) sits at f * filters + c.
def conv2d(layer, steps):
    kernel, bias = layer["weights"]
    kt, kf = layer["kernel_size_time"], layer["kernel_size_feature"]
    c_in, f_in, c_out = layer["num_filters_in"], layer["num_features_in"], layer["num_filters_out"]
    stride, dilation = layer["strides"], layer["dilation"]
    if layer["padding"] == "same":
        f_out = -(-f_in // stride)
        pad = max((f_out - 1) * stride + kf - f_in, 0) // 2
    else:
        f_out = (f_in - kf) // stride + 1
        pad = 0
    out = []
    for t in range(len(steps)):
        y = []
        for fo in range(f_out):
            for co in range(c_out):
                s = bias[co]
                for a in range(kt):
                    back = t - (kt - 1 - a) * dilation
                    if back < 0:
                        continue
                    for b in range(kf):
                        fi = fo * stride + b - pad
                        if 0 <= fi < f_in:
                            for ci in range(c_in):
                                s += kernel[a][b][ci][co] * steps[back][fi * c_in + ci]
                y.append(s)
        out.append(activate(layer["activation"], y))
    return out


def matvec_columns(matrix, x, column):
    # sum over rows r of x[r] * matrix[r][column]
    return sum(x[r] * matrix[r][column] for r in range(len(x)))


# Gates in the order update, reset, candidate; the reset gate scales the recurrent part after
# its bias.
def gru(layer, steps):
    kernel, recurrent, bias = layer["weights"]
    units = len(recurrent)
    h = [0.0] * units
    out = []
    for x in steps:
        gx = [matvec_columns(kernel, x, j) + bias[0][j] for j in range(3 * units)]
        gh = [matvec_columns(recurrent, h, j) + bias[1][j] for j in range(3 * units)]
        new_h = []
        for j in range(units):
            z = sigmoid(gx[j] + gh[j])
            r = sigmoid(gx[units + j] + gh[units + j])
            c = math.tanh(gx[2 * units + j] + r * gh[2 * units + j])
            new_h.append(z * h[j] + (1.0 - z) * c)
        h = new_h
        out.append(list(h))
    return out


# Gates in the order input, forget, cell, output.
def lstm(layer, steps):
    kernel, recurrent, bias = layer["weights"]
    units = len(recurrent)
    h, c = [0.0] * units, [0.0] * units
    out = []
    for x in steps:
        g = [matvec_columns(kernel, x, j) + matvec_columns(recurrent, h, j) + bias[j] for j in range(4 * units)]
        for j in range(units):
            i = sigmoid(g[j])
            f = sigmoid(g[units + j])
            cand = math.tanh(g[2 * units + j])
            o = sigmoid(g[3 * units + j])
            c[j] = f * c[j] + i * cand
            h[j] = o * math.tanh(c[j])
        out.append(list(h))
    return out


def prelu(layer, steps):
    alpha = layer["weights"][0]
    return [[v if v > 0.0 else alpha[i] * v for i, v in enumerate(x)] for x in steps]


def batchnorm(layer, steps):
    w = layer["weights"]
    mean, var = w[-2], w[-1]
    n = len(mean)
    gamma, beta = (w[0], w[1]) if len(w) == 4 else ([1.0] * n, [0.0] * n)
    eps = layer["epsilon"]
    return [[gamma[i % n] * (v - mean[i % n]) / math.sqrt(var[i % n] + eps) + beta[i % n] for i, v in enumerate(x)]
            for x in steps]


def run(model, steps):
    kinds = {
        "conv1d": conv1d,
        "conv2d": conv2d,
        "gru": gru,
        "lstm": lstm,
        "prelu": prelu,
        "batchnorm": batchnorm,
        "batchnorm2d": batchnorm,
    }
    for layer in model["layers"]:
        steps = kinds[layer["type"]](layer, steps)
    return steps


def case(name, n_in, layers, num_steps=6):
    model = {"in_shape": [None, None, n_in], "layers": layers}
    steps = numbers(num_steps, n_in)
    return {"name": name, "model": model, "inputs": steps, "outputs": run(model, steps)}


cases = [
    case("conv1d", 2, [{"type": "conv1d", "activation": "tanh", "shape": [None, None, 3], "kernel_size": [3],
                        "dilation": [2], "weights": [numbers(3, 2, 3), numbers(3)]}], 9),
    case("conv1d-linear", 1, [{"type": "conv1d", "activation": "", "shape": [None, None, 2], "kernel_size": [2],
                               "dilation": [1], "weights": [numbers(2, 1, 2), numbers(2)]}]),
    case("conv2d-same", 10, [{"type": "conv2d", "activation": "relu", "num_filters_in": 2, "num_features_in": 5,
                              "num_filters_out": 2, "kernel_size_time": 2, "kernel_size_feature": 3, "dilation": 2,
                              "strides": 2, "padding": "same", "weights": [numbers(2, 3, 2, 2), numbers(2)]}]),
    case("conv2d-valid", 4, [{"type": "conv2d", "activation": "", "num_filters_in": 1, "num_features_in": 4,
                              "num_filters_out": 3, "kernel_size_time": 3, "kernel_size_feature": 2, "dilation": 1,
                              "strides": 1, "padding": "valid", "weights": [numbers(3, 2, 1, 3), numbers(3)]}]),
    case("gru", 2, [{"type": "gru", "activation": "", "shape": [None, None, 3],
                     "weights": [numbers(2, 9), numbers(3, 9), numbers(2, 9)]}]),
    case("lstm", 2, [{"type": "lstm", "activation": "", "shape": [None, None, 3],
                      "weights": [numbers(2, 12), numbers(3, 12), numbers(12)]}]),
    case("prelu", 4, [{"type": "prelu", "shape": [None, None, 4], "weights": [numbers(4)]}], 3),
    case("batchnorm", 3, [{"type": "batchnorm", "shape": [None, None, 3], "epsilon": 0.001,
                           "weights": [numbers(3), numbers(3), numbers(3), [0.5, 1.5, 0.25]]}], 3),
    case("batchnorm-unscaled", 2, [{"type": "batchnorm", "shape": [None, None, 2], "epsilon": 0.01,
                                    "weights": [numbers(2), [2.0, 0.75]]}], 2),
    case("batchnorm2d", 6, [{"type": "batchnorm2d", "num_filters_in": 2, "num_features_in": 3, "epsilon": 0.001,
                             "weights": [numbers(2), numbers(2), numbers(2), [0.3, 1.2]]}], 2),
    case("conv2d-batchnorm2d-prelu", 4,
         [{"type": "conv2d", "activation": "", "num_filters_in": 1, "num_features_in": 4, "num_filters_out": 3,
           "kernel_size_time": 2, "kernel_size_feature": 2, "dilation": 1, "strides": 1, "padding": "valid",
           "weights": [numbers(2, 2, 1, 3), numbers(3)]},
          {"type": "batchnorm2d", "num_filters_in": 3, "num_features_in": 3, "epsilon": 0.001,
           "weights": [numbers(3), numbers(3), numbers(3), [0.4, 0.9, 1.6]]},
          {"type": "prelu", "shape": [None, None, 9], "weights": [numbers(9)]}], 4),
]

with open(__file__.replace("make-kit-layers.py", "kit-layers.json"), "w") as f:
    json.dump({"cases": cases}, f, indent=None, separators=(",", ":"))
    f.write("\n")
