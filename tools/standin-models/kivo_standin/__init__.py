"""Stand-in ONNX models built from music theory and plain signal processing."""
