"""The default beat model: a small temporal convolution network over the log-mel frames.

Input "input_spectrogram" [1, T, 128] (50 frames per second); outputs "beat" and "downbeat"
[1, T], logits kept within +-10. A 3-frame convolution reads the bands, then eight residual
blocks of dilated convolutions (dilations 1 to 128, about 5 s of context on each side: two bars
even at 55 BPM, so that the network hears which pulse the bar is built on and does not take
the eighths of a slow song for its beats) and a 1x1 convolution give the two logits.
"""
import torch
from torch import nn

CHANNELS = 32
DILATIONS = (1, 2, 4, 8, 16, 32, 64, 128)


class Block(nn.Module):
    def __init__(self, dilation):
        super().__init__()
        self.conv = nn.Conv1d(CHANNELS, CHANNELS, 3, padding=dilation, dilation=dilation)
        self.mix = nn.Conv1d(CHANNELS, CHANNELS, 1)
        self.dropout = nn.Dropout(0.1)

    def forward(self, x):
        return x + self.mix(self.dropout(torch.nn.functional.elu(self.conv(x))))


class BeatNet(nn.Module):
    def __init__(self, mean, std):
        super().__init__()
        self.register_buffer("mean", torch.as_tensor(mean, dtype=torch.float32).reshape(1, 128, 1))
        self.register_buffer("std", torch.as_tensor(std, dtype=torch.float32).reshape(1, 128, 1))
        self.front = nn.Conv1d(128, CHANNELS, 3, padding=1)
        self.blocks = nn.Sequential(*[Block(d) for d in DILATIONS])
        self.head = nn.Conv1d(CHANNELS, 2, 1)

    def forward(self, spectrogram):  # [B, T, 128] -> [B, 2, T] logits
        x = (spectrogram.transpose(1, 2) - self.mean) / self.std
        return self.head(self.blocks(torch.nn.functional.elu(self.front(x))))


class Exported(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, input_spectrogram):
        logits = torch.clamp(self.net(input_spectrogram), -10.0, 10.0)
        return logits[:, 0], logits[:, 1]


def export(net, path):
    net.eval()
    torch.onnx.export(Exported(net), torch.zeros(1, 500, 128), str(path), opset_version=17,
                      input_names=["input_spectrogram"], output_names=["beat", "downbeat"],
                      dynamic_axes={"input_spectrogram": {1: "T"}, "beat": {1: "T"}, "downbeat": {1: "T"}})
