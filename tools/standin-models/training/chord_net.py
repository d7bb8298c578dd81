"""The default chord models: temporal convolutions over constant-Q frames.

Both recognisers share the network: a 1x1 convolution over all bins of a frame, five
residual blocks of dilated 3-frame convolutions (31 frames, about 2.9 s, of context on each
side at the CREMA rate) and a 1x1 convolution to the class scores (and, for CREMA, the bass
classes).
"""
import torch
from torch import nn

CHANNELS = 128
DILATIONS = (1, 2, 4, 8, 16)


class Block(nn.Module):
    def __init__(self, dilation):
        super().__init__()
        self.conv = nn.Conv1d(CHANNELS, CHANNELS, 3, padding=dilation, dilation=dilation)
        self.mix = nn.Conv1d(CHANNELS, CHANNELS, 1)
        self.dropout = nn.Dropout(0.2)

    def forward(self, x):
        return x + self.mix(self.dropout(torch.relu(self.conv(x))))


class ChordNet(nn.Module):
    """[B, features, T] -> class scores [B, classes, T] and bass scores [B, 13, T]."""

    def __init__(self, features, classes=170):
        super().__init__()
        self.front = nn.Conv1d(features, CHANNELS, 1)
        self.blocks = nn.Sequential(*[Block(d) for d in DILATIONS])
        self.chords = nn.Conv1d(CHANNELS, classes, 1)
        self.bass = nn.Conv1d(CHANNELS, 13, 1)

    def forward(self, x):
        hidden = self.blocks(torch.relu(self.front(x)))
        return self.chords(hidden), self.bass(hidden)


class CremaExported(nn.Module):
    """"cqt/mag" [1, frames, 216, 2] in decibels (0 at the song's peak, floor -80) to
    "chord_tag" [1, frames, 170] and "chord_bass" [1, frames, 13] probabilities.

    The scores go into the softmax as trained, unclipped: the trained network gives most frames
    a best score above 10 and often a second one too, so a clip at +-10 made the two
    equally likely and the decoder could no longer tell them apart (it then held one chord
    across many changes)."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, cqt):
        x = cqt.flatten(2).transpose(1, 2) / 80.0 + 1.0
        chords, bass = self.net(x)
        return torch.softmax(chords.transpose(1, 2), -1), torch.softmax(bass.transpose(1, 2), -1)


class BtcExported(nn.Module):
    """"input" [1, 108, 144] normalised log constant-Q frames to "logits" [1, 108, 170], the scores
    as trained: unclipped, for the same reason as CREMA's."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, frames):
        chords, _ = self.net(frames.transpose(1, 2))
        return chords.transpose(1, 2)


def export_crema(net, path):
    net.eval()
    torch.onnx.export(CremaExported(net), torch.zeros(1, 100, 216, 2) - 40.0, str(path), opset_version=17,
                      input_names=["cqt/mag"], output_names=["chord_tag", "chord_bass"],
                      dynamic_axes={"cqt/mag": {1: "frames"}, "chord_tag": {1: "frames"}, "chord_bass": {1: "frames"}})


def export_btc(net, path):
    net.eval()
    torch.onnx.export(BtcExported(net), torch.zeros(1, 108, 144), str(path), opset_version=17,
                      input_names=["input"], output_names=["logits"])
