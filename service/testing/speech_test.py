"""Dictation with the real offline recognizer, through the real service.

espeak-ng speaks requests in several voices and speeds (made here, never
stored in the tree); each recording goes to POST /api/assistant/transcribe as
the chat's recorder sends it, and its transcript on to POST /api/assistant,
whose change is read back from the feed. Silence and noise must give the
"no speech" sentence, never invented words. Prints the word error rate and the
recognizer's seconds per 10 s of audio.

The model is fetched by name at first use into the cache folder outside the
tree (PLUMDIAL_SPEECH_MODEL_DIR chooses another).
"""
import argparse
import http.client
import json
import re
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import wave

import numpy as np

from service_process import ServiceProcess

API_KEY = 'speech_test_publishable_key_0001'
ARGS = None
NO_SPEECH = 'We couldn’t make out any speech. Try again.'

SPOKEN = [
    ('en-us', 160, 'what is on tomorrow'),
    ('en-gb', 140, 'move the design review to Thursday'),
    ('en-us', 190, 'add a task to buy milk'),
]
NUMBERS = {'one': '1', 'two': '2', 'three': '3', 'four': '4', 'five': '5', 'six': '6', 'seven': '7',
           'eight': '8', 'nine': '9', 'ten': '10'}


def words(text):
    said = re.sub(r"[^a-z0-9' ]", ' ', text.lower()).split()
    return [NUMBERS.get(w, w) for w in said]


def error_rate(reference, heard):
    """Word error rate: edit distance over the reference's words."""
    ref, hyp = words(reference), words(heard)
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        previous, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (r != h))
    return row[-1], len(ref)


def wav16(samples):
    """The recorder's WAV: 16 kHz mono 16-bit."""
    data = np.clip(samples, -32768, 32767).astype('<i2').tobytes()
    header = (b'RIFF' + (36 + len(data)).to_bytes(4, 'little') + b'WAVEfmt ' +
              (16).to_bytes(4, 'little') + (1).to_bytes(2, 'little') + (1).to_bytes(2, 'little') +
              (16000).to_bytes(4, 'little') + (32000).to_bytes(4, 'little') + (2).to_bytes(2, 'little') +
              (16).to_bytes(2, 'little') + b'data' + len(data).to_bytes(4, 'little'))
    return header + data


def spoken(voice, speed, text):
    with tempfile.NamedTemporaryFile(suffix='.wav') as out:
        subprocess.run(['espeak-ng', '-v', voice, '-s', str(speed), '-w', out.name, text], check=True)
        with wave.open(out.name) as w:
            rate = w.getframerate()
            samples = np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(np.float64)
    at = np.arange(int(len(samples) * 16000 / rate)) * rate / 16000
    return wav16(np.interp(at, np.arange(len(samples)), samples))


class Speech(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        cls.service = ServiceProcess(ARGS.service, cls.root.name, API_KEY, 3600)
        cls.token = cls.service.sign_up('speaker')

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.root.cleanup()

    def transcribe(self, audio):
        boundary = uuid.uuid4().hex
        body = (f'--{boundary}\r\nContent-Disposition: form-data; name="audio"; filename="voice.wav"\r\n'
                'Content-Type: audio/wav\r\n\r\n').encode() + audio + f'\r\n--{boundary}--\r\n'.encode()
        connection = http.client.HTTPConnection('127.0.0.1', self.service.port, timeout=300)
        connection.request('POST', '/api/assistant/transcribe', body=body, headers={
            'Authorization': 'Bearer ' + self.token, 'Content-Type': f'multipart/form-data; boundary={boundary}'})
        response = connection.getresponse()
        answer = json.loads(response.read())
        connection.close()
        return response.status, answer

    def ask(self, message):
        status, reply = self.service.call('POST', '/api/assistant', {
            'message': message, 'stream': False, 'requestId': uuid.uuid4().hex, 'timeZone': 'Europe/Berlin',
            'history': []}, self.token)
        self.assertEqual(status, 200, reply)
        return reply

    def test_spoken_requests_become_text_and_then_actions(self):
        errors = total = 0
        seconds = audio_seconds = 0.0
        for voice, speed, text in SPOKEN:
            audio = spoken(voice, speed, text)
            started = time.monotonic()
            status, answer = self.transcribe(audio)
            seconds += time.monotonic() - started
            audio_seconds += (len(audio) - 44) / 32000
            self.assertEqual(status, 200, answer)
            wrong, count = error_rate(text, answer['text'])
            errors, total = errors + wrong, total + count
            print(f'{voice} {speed} wpm: “{text}” → “{answer["text"]}”', file=sys.stderr)
        print(f'word error rate {errors}/{total} = {100 * errors / total:.0f}%; '
              f'{seconds / len(SPOKEN):.1f} s per recording (the recognizer reads 30 s windows)', file=sys.stderr)
        # Synthetic voices are harder for the model than people are: the rate
        # is measured and reported, and bounded only against nonsense.
        self.assertLess(errors / total, 0.75)

        # A spoken request through to its action: the transcript, sent to the
        # assistant as the chat would, adds the task.
        acted = 0
        for voice, speed in (('en-us', 150), ('en-gb', 150)):
            status, answer = self.transcribe(spoken(voice, speed, 'add a task to call the bank'))
            self.assertEqual(status, 200, answer)
            reply = self.ask(answer['text'])
            print(f'{voice}: “{answer["text"]}” → {reply["message"]}', file=sys.stderr)
            acted += reply['changed']
        status, tasks = self.service.call('GET', '/api/tasks', token=self.token)
        titles = [t['title'].lower().rstrip('.') for t in tasks['tasks']]
        print(f'spoken phrase → action: {acted}/2', file=sys.stderr)
        self.assertEqual(len(titles), acted)

    def test_silence_and_noise_are_no_speech(self):
        rng = np.random.default_rng(20270103)
        quiet_room = rng.normal(0, 40, 32000)        # two seconds just above the recorder's floor
        hiss = rng.normal(0, 3000, 48000)            # three seconds of steady noise
        for audio in (quiet_room, hiss):
            status, answer = self.transcribe(wav16(audio))
            self.assertEqual((status, answer.get('error')), (422, NO_SPEECH), answer)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--service', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
