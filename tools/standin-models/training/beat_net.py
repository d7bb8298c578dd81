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


PEAK_WIDTH = 7  # frames: a beat is the highest point within 3 frames either side
PEAK_SPREAD = 2.5  # frames: the standard deviation of the bump drawn at each beat


class Exported(nn.Module):
    """The network, then every beat drawn as the same bump: each local maximum of the beat
    probability above 0.5 becomes a Gaussian bump from 0.01 to 0.99. The tempo anchor takes the
    lag of the beat curve's strongest autocorrelation, and a curve whose beats differ one from the
    next (the network's peaks on a kick are shaped unlike those on a snare) correlates better with
    itself two beats on than one: a tempo halved. Equal bumps leave no such difference."""

    def __init__(self, net):
        super().__init__()
        self.net = net
        offsets = torch.arange(-8, 9, dtype=torch.float32)
        self.register_buffer("bump", torch.exp(-0.5 * (offsets / PEAK_SPREAD) ** 2).reshape(1, 1, -1))

    def forward(self, input_spectrogram):
        logits = self.net(input_spectrogram)
        beat = torch.sigmoid(logits[:, :1])
        highest = torch.nn.functional.max_pool1d(beat, PEAK_WIDTH, 1, PEAK_WIDTH // 2)
        peaks = ((beat >= highest) & (beat > 0.5)).float()
        bumps = torch.clamp(torch.nn.functional.conv1d(peaks, self.bump, padding=8), 0.0, 1.0) * 0.98 + 0.01
        return torch.log(bumps / (1.0 - bumps))[:, 0], torch.clamp(logits[:, 1], -10.0, 10.0)


def export(net, path):
    net.eval()
    torch.onnx.export(Exported(net), torch.zeros(1, 500, 128), str(path), opset_version=17,
                      input_names=["input_spectrogram"], output_names=["beat", "downbeat"],
                      dynamic_axes={"input_spectrogram": {1: "T"}, "beat": {1: "T"}, "downbeat": {1: "T"}})
