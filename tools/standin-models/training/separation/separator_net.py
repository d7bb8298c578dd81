"""The mask network of the default separators and its export into the mask pair.

The network reads the mix magnitudes of both channels of one patch (frames by 1024 bins) and
returns one logit z per channel, frame and bin: the vocal share of that bin is sigmoid(z). Its
inputs are log1p of both magnitudes and their similarity 2|L||R| / (|L|^2 + |R|^2), which is 1
for a centred source and falls as the source moves to one side. A small U-Net (12 to 96
channels, 0.4 M weights): five 5x5 stride-2 stages down, upsampling and 3x3 convolutions back
up to half resolution with skips, and a 3x3 term at full resolution. No transposed
convolutions: Debian's torch runs them about nine times slower than the matching convolution.

The export splits the network over the pair: the vocals model returns x * e^(z/2) and the
accompaniment model returns x itself, so that the program's soft mask |V|^2 / (|V|^2 + |A|^2)
is exactly sigmoid(z). Patches are independent of one another, so the program may run the
models on a few patches at a time.

The hybrid separator wraps the same network: from the segment's spectrogram planes it takes the
magnitudes of bins 0-1023 (scaled back by 64 to the mask pair's level), pads the 336 frames to
352, and applies sigmoid(z) to the complex spectrum: the vocals are source 3, the rest source 0,
sources 1 and 2 and the whole waveform branch are silent. Bins 1024-2047, which the network does
not read, take the mean vocal share of bins 768-1023 in their frame.
"""
import torch
from torch import nn

CHANNELS = (12, 24, 40, 64, 96)
LOGIT_LIMIT = 20.0


def features(mag):
    """[batch, 2, frames, bins] magnitudes -> [batch, 3, frames, bins] network inputs."""
    left, right = mag[:, :1], mag[:, 1:]
    similarity = 2 * left * right / (left * left + right * right + 1e-6)
    return torch.cat([torch.log1p(left), torch.log1p(right), similarity], 1)


def block(cin, cout, kernel, stride):
    return nn.Sequential(nn.Conv2d(cin, cout, kernel, stride, kernel // 2), nn.BatchNorm2d(cout), nn.LeakyReLU(0.1))


class MaskNet(nn.Module):
    def __init__(self):
        super().__init__()
        widths = (3,) + CHANNELS
        self.down = nn.ModuleList(block(widths[i], widths[i + 1], 5, 2) for i in range(len(CHANNELS)))
        self.up = nn.ModuleList(block(CHANNELS[i + 1] + CHANNELS[i], CHANNELS[i], 3, 1)
                                for i in reversed(range(len(CHANNELS) - 1)))
        self.logits = nn.Conv2d(CHANNELS[0], 2, 1)
        self.full = nn.Conv2d(3, 2, 3, 1, 1)
        self.upsample = nn.Upsample(scale_factor=2, mode="nearest")

    def forward(self, mag):
        """[batch, 2, frames, bins] -> logits of the same shape (frames and bins multiples of 32)."""
        x = features(mag)
        skips = []
        h = x
        for stage in self.down:
            h = stage(h)
            skips.append(h)
        h = skips.pop()
        for stage in self.up:
            h = stage(torch.cat([self.upsample(h), skips.pop()], 1))
        return self.upsample(self.logits(h)) + self.full(x)


class Vocals(nn.Module):
    """The vocals model: [2, patches, 512, 1024] -> x * e^(z/2) in the same layout."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        patches = x.permute(1, 0, 2, 3)
        z = torch.clamp(self.net(patches), -LOGIT_LIMIT, LOGIT_LIMIT)
        return (patches * torch.exp(0.5 * z)).permute(1, 0, 2, 3)


def export_vocals(net, path):
    net.eval()
    torch.onnx.export(Vocals(net), torch.zeros(2, 1, 512, 1024), str(path), opset_version=17,
                      input_names=["x"], output_names=["y"], dynamic_axes={"x": {1: "patches"}, "y": {1: "patches"}})


class Hybrid(nn.Module):
    """"waveform" [1, 2, 343980], "spectrogram" [1, 4, 2048, 336] -> "freq_branch"
    [1, 4, 4, 2048, 336], "time_branch" [1, 4, 2, 343980]."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, waveform, spectrogram):
        planes = spectrogram[0]  # left re, left im, right re, right im: [4, 2048, frames]
        low = planes[:, :1024] * 64.0
        mag = torch.sqrt(low[0::2] ** 2 + low[1::2] ** 2)  # [2, 1024, frames]
        frames = mag.shape[2]
        patch = torch.nn.functional.pad(mag.permute(0, 2, 1), (0, 0, 0, 352 - frames)).unsqueeze(0)
        share = torch.sigmoid(self.net(patch))[0, :, :frames].permute(0, 2, 1)  # [2, 1024, frames]
        high = share[:, 768:].mean(1, keepdim=True).expand(2, 1024, frames)
        share = torch.cat([share, high], 1)[[0, 0, 1, 1]]  # per plane: [4, 2048, frames]
        vocals = planes * share
        silent = planes * 0.0
        freq = torch.stack([planes - vocals, silent, silent, vocals]).unsqueeze(0)
        time = (waveform * 0.0).unsqueeze(1).expand(1, 4, 2, waveform.shape[2])
        return freq, time


def export_hybrid(net, path):
    net.eval()
    torch.onnx.export(Hybrid(net), (torch.zeros(1, 2, 343980), torch.zeros(1, 4, 2048, 336)), str(path),
                      opset_version=17, input_names=["waveform", "spectrogram"],
                      output_names=["freq_branch", "time_branch"])
