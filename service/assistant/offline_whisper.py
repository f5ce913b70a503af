#!/usr/bin/env python3
"""Offline speech to text with an openly licensed Whisper model, on NumPy alone.

Reads a 16 kHz mono 16-bit WAV on standard input and writes the transcript as
one JSON object on standard output: {"text": "..."}; an empty text when no
speech was heard. The model (Hugging Face layout: config.json, vocab.json,
added_tokens.json, model.safetensors) is read from --model DIR; --fetch NAME
downloads it into DIR first when it isn't there.

Whisper invents words on silence and noise, so speech is looked for first:
too little voiced energy, or a high no-speech probability from the model,
gives an empty text.

Only NumPy (Debian's python3-numpy) is needed: the model's arithmetic is
small enough (whisper tiny: 39 M parameters) to run in plain matrix products.
"""
import argparse
import json
import math
import os
import struct
import sys
import urllib.request

# A recognizer that takes every core makes the rest of the machine stall; two
# threads give most of the speed (the matrix products are small).
os.environ.setdefault('OPENBLAS_NUM_THREADS', '2')
import numpy as np  # noqa: E402

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
CHUNK = 30 * SAMPLE_RATE
FILES = ('config.json', 'vocab.json', 'added_tokens.json', 'model.safetensors')


def fetch(name, folder, progress):
    """Downloads the model's files from the model hub into folder."""
    os.makedirs(folder, exist_ok=True)
    endpoint = os.environ.get('HF_ENDPOINT', 'https://huggingface.co').rstrip('/')
    for file in FILES:
        target = os.path.join(folder, file)
        if os.path.exists(target):
            continue
        url = f'{endpoint}/{name}/resolve/main/{file}'
        partial = target + '.part'
        with urllib.request.urlopen(url, timeout=60) as answer, open(partial, 'wb') as out:
            total = int(answer.headers.get('Content-Length') or 0)
            done = 0
            while True:
                block = answer.read(1 << 20)
                if not block:
                    break
                out.write(block)
                done += len(block)
                if progress and total:
                    print(json.dumps({'file': file, 'done': done, 'total': total}), file=sys.stderr)
        os.replace(partial, target)


def load_safetensors(path):
    with open(path, 'rb') as f:
        size = struct.unpack('<Q', f.read(8))[0]
        header = json.loads(f.read(size))
        data = f.read()
    tensors = {}
    for name, info in header.items():
        if name == '__metadata__':
            continue
        if info['dtype'] != 'F32':
            raise ValueError(f'{name}: only float32 weights are read')
        start, end = info['data_offsets']
        tensors[name] = np.frombuffer(data, dtype='<f4', count=(end - start) // 4,
                                      offset=start).reshape(info['shape'])
    return tensors


def read_wav(raw):
    if len(raw) < 44 or raw[0:4] != b'RIFF' or raw[8:12] != b'WAVE':
        raise ValueError('not a WAV file')
    channels, rate = struct.unpack('<HI', raw[22:28])
    bits = struct.unpack('<H', raw[34:36])[0]
    if channels != 1 or rate != SAMPLE_RATE or bits != 16:
        raise ValueError('expected 16 kHz mono 16-bit')
    return np.frombuffer(raw[44:], dtype='<i2').astype(np.float32) / 32768.0


def mel_filters(n_mels=80):
    """Slaney-style mel filter bank, as Whisper was trained with."""
    def hz_to_mel(f):
        f = np.asanyarray(f, dtype=np.float64)
        mel = f / (200.0 / 3)
        log_region = f >= 1000.0
        mel = np.where(log_region, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (math.log(6.4) / 27.0), mel)
        return mel

    def mel_to_hz(m):
        m = np.asanyarray(m, dtype=np.float64)
        f = m * (200.0 / 3)
        return np.where(m >= 15.0, 1000.0 * np.exp((math.log(6.4) / 27.0) * (m - 15.0)), f)

    freqs = np.linspace(0, SAMPLE_RATE / 2, N_FFT // 2 + 1)
    points = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2))
    widths = np.diff(points)
    ramps = points[:, None] - freqs[None, :]
    lower = -ramps[:-2] / widths[:-1, None]
    upper = ramps[2:] / widths[1:, None]
    weights = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (points[2:n_mels + 2] - points[:n_mels]))[:, None]
    return weights.astype(np.float32)


def log_mel(audio, filters):
    audio = np.pad(audio[:CHUNK], (0, max(0, CHUNK - len(audio))))
    padded = np.pad(audio, (N_FFT // 2, N_FFT // 2), mode='reflect')
    window = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)).astype(np.float32)
    frames = 1 + (len(padded) - N_FFT) // HOP
    index = np.arange(N_FFT)[None, :] + HOP * np.arange(frames)[:, None]
    spectrum = np.fft.rfft(padded[index] * window, axis=1)
    power = (np.abs(spectrum) ** 2).T[:, :-1]
    mel = filters @ power
    logs = np.log10(np.maximum(mel, 1e-10))
    logs = np.maximum(logs, logs.max() - 8.0)
    return ((logs + 4.0) / 4.0).astype(np.float32)


def gelu(x):
    return 0.5 * x * (1.0 + np.tanh(0.7978845608 * (x + 0.044715 * x ** 3)))


def layer_norm(x, w, b):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w + b


def conv1d(x, w, b, stride):
    """x: (channels, time); w: (out, channels, 3); padding 1."""
    padded = np.pad(x, ((0, 0), (1, 1)))
    steps = (padded.shape[1] - 3) // stride + 1
    cols = np.stack([padded[:, k:k + stride * steps:stride] for k in range(3)], axis=1)  # (c, 3, t)
    return np.tensordot(w, cols, axes=([1, 2], [0, 1])) + b[:, None]


class Whisper:
    def __init__(self, folder):
        with open(os.path.join(folder, 'config.json')) as f:
            self.config = json.load(f)
        self.w = load_safetensors(os.path.join(folder, 'model.safetensors'))
        self.heads = self.config['encoder_attention_heads']
        with open(os.path.join(folder, 'vocab.json')) as f:
            vocab = json.load(f)
        self.tokens = {i: t for t, i in vocab.items()}
        byte_of = bytes_to_unicode()
        self.byte_of = {c: b for b, c in byte_of.items()}
        self.filters = mel_filters(self.config['num_mel_bins'])
        with open(os.path.join(folder, 'added_tokens.json')) as f:
            added = json.load(f)
        self.no_speech_id = added.get('<|nospeech|>', added.get('<|nocaptions|>'))

    def p(self, name):
        return self.w[name]

    def attention(self, prefix, x, source=None, causal=False, cache=None):
        heads = self.heads
        d = x.shape[-1] // heads
        q = (x @ self.p(prefix + 'q_proj.weight').T + self.p(prefix + 'q_proj.bias')) * d ** -0.5
        if cache is not None and prefix in cache:
            k, v = cache[prefix]
        else:
            kv = x if source is None else source
            k = kv @ self.p(prefix + 'k_proj.weight').T
            v = kv @ self.p(prefix + 'v_proj.weight').T + self.p(prefix + 'v_proj.bias')
            if cache is not None:
                cache[prefix] = (k, v)
        split = lambda t: t.reshape(t.shape[0], heads, d).transpose(1, 0, 2)  # noqa: E731
        scores = split(q) @ split(k).transpose(0, 2, 1)
        if causal:
            n = scores.shape[-1]
            scores = scores + np.triu(np.full((n, n), -np.inf, dtype=np.float32), 1)
        scores = np.exp(scores - scores.max(-1, keepdims=True))
        scores /= scores.sum(-1, keepdims=True)
        out = (scores @ split(v)).transpose(1, 0, 2).reshape(x.shape[0], -1)
        return out @ self.p(prefix + 'out_proj.weight').T + self.p(prefix + 'out_proj.bias')

    def block(self, prefix, x, source=None, cache=None):
        h = layer_norm(x, self.p(prefix + 'self_attn_layer_norm.weight'), self.p(prefix + 'self_attn_layer_norm.bias'))
        x = x + self.attention(prefix + 'self_attn.', h, causal=source is not None)
        if source is not None:
            h = layer_norm(x, self.p(prefix + 'encoder_attn_layer_norm.weight'),
                           self.p(prefix + 'encoder_attn_layer_norm.bias'))
            x = x + self.attention(prefix + 'encoder_attn.', h, source=source, cache=cache)
        h = layer_norm(x, self.p(prefix + 'final_layer_norm.weight'), self.p(prefix + 'final_layer_norm.bias'))
        h = gelu(h @ self.p(prefix + 'fc1.weight').T + self.p(prefix + 'fc1.bias'))
        return x + h @ self.p(prefix + 'fc2.weight').T + self.p(prefix + 'fc2.bias')

    def encode(self, mel):
        e = 'model.encoder.'
        x = gelu(conv1d(mel, self.p(e + 'conv1.weight'), self.p(e + 'conv1.bias'), 1))
        x = gelu(conv1d(x, self.p(e + 'conv2.weight'), self.p(e + 'conv2.bias'), 2)).T
        x = x + self.p(e + 'embed_positions.weight')[:x.shape[0]]
        for i in range(self.config['encoder_layers']):
            x = self.block(f'{e}layers.{i}.', x)
        return layer_norm(x, self.p(e + 'layer_norm.weight'), self.p(e + 'layer_norm.bias'))

    def logits(self, ids, audio, cache):
        d = 'model.decoder.'
        embed = self.p(d + 'embed_tokens.weight')
        x = embed[ids] + self.p(d + 'embed_positions.weight')[:len(ids)]
        for i in range(self.config['decoder_layers']):
            x = self.block(f'{d}layers.{i}.', x, source=audio, cache=cache)
        x = layer_norm(x, self.p(d + 'layer_norm.weight'), self.p(d + 'layer_norm.bias'))
        return x @ embed.T

    def transcribe(self, samples, max_tokens=200):
        audio = self.encode(log_mel(samples, self.filters))
        cache = {}
        sot = self.config['decoder_start_token_id']
        prompt = [sot] + [token for _, token in sorted(self.config['forced_decoder_ids'])]
        eos = self.config['eos_token_id']
        suppress = np.array(self.config.get('suppress_tokens', []), dtype=int)
        ids = list(prompt)
        no_speech = 0.0
        logprobs = []
        for step in range(max_tokens):
            out = self.logits(np.array(ids), audio, cache)
            if step == 0:
                # The model's own judgement whether anything was said, read
                # after the start-of-transcript token.
                first = out[0] - out[0].max()
                probs = np.exp(first) / np.exp(first).sum()
                no_speech = float(probs[self.no_speech_id]) if self.no_speech_id is not None else 0.0
            last = out[-1].astype(np.float64)
            last[suppress] = -np.inf
            if step == 0:
                last[[220, eos]] = -np.inf
            last[eos + 1:] = -np.inf  # timestamps and control tokens
            token = int(last.argmax())
            shifted = last - last.max()
            logprobs.append(float(shifted[token] - np.log(np.exp(shifted).sum())))
            if token == eos:
                break
            ids.append(token)
        text = self.detokenize(ids[len(prompt):])
        mean = sum(logprobs) / max(1, len(logprobs))
        if no_speech > 0.6 and mean < -1.0:
            return ''
        return text.strip()

    def detokenize(self, ids):
        out = bytearray()
        for i in ids:
            token = self.tokens.get(i)
            if token is None:
                continue
            out.extend(self.byte_of[c] for c in token if c in self.byte_of)
        return out.decode('utf-8', errors='replace')


def bytes_to_unicode():
    bs = list(range(ord('!'), ord('~') + 1)) + list(range(ord('¡'), ord('¬') + 1)) + \
        list(range(ord('®'), ord('ÿ') + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, map(chr, cs)))


def heard_speech(samples):
    """Enough voiced 30 ms frames: silence and steady noise have none or few."""
    frame = 480
    count = len(samples) // frame
    if count == 0:
        return False
    energy = np.sqrt((samples[:count * frame].reshape(count, frame) ** 2).mean(axis=1))
    floor = np.percentile(energy, 10)
    voiced = (energy > max(0.02, floor * 4)).sum()
    return voiced >= 8


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--model', required=True, help='folder with the model files')
    parser.add_argument('--fetch', help='model hub name to download into --model when missing')
    parser.add_argument('--progress', action='store_true', help='report download progress on stderr')
    args = parser.parse_args()
    if args.fetch and not all(os.path.exists(os.path.join(args.model, f)) for f in FILES):
        fetch(args.fetch, args.model, args.progress)
    samples = read_wav(sys.stdin.buffer.read())
    text = ''
    if heard_speech(samples):
        text = Whisper(args.model).transcribe(samples)
    json.dump({'text': text}, sys.stdout)


if __name__ == '__main__':
    main()
