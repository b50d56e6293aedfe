// An agent editing the real editor process through velka-mcp-bridge with the official MCP SDK:
// each write tool from a table (call, arguments, answer) and the editor's own state after it,
// refused calls changing nothing, a crop waiting for the source to be measured, and captions of
// real speech followed through caption_status.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { agentSDK, clientArguments, editorHome, startEditor } from './editor-process.mjs';

const { npmPrefix, editorPath, bridgePath } = clientArguments();
const { Client, StdioClientTransport } = agentSDK(npmPrefix);

const home = editorHome('tamrin-agent-write-');
const { folder, env } = home;
const run = (cmd, args) => {
  const made = spawnSync(cmd, args);
  assert.equal(made.status, 0, `${cmd}: ${made.stderr?.toString()}`);
};
// Two H.264 + AAC clips whose sound is speech, and a WAV.
const speech = (name, text) => {
  const wav = join(folder, `${name}.speech.wav`);
  run('espeak-ng', ['-w', wav, text]);
  const movie = join(folder, `${name}.mp4`);
  run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=duration=4:size=160x120:rate=30',
    '-i', wav, '-af', 'apad', '-t', '4', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-ar', '48000', movie]);
  return movie;
};
const a = speech('a', 'please open the door and thank you very much');
const b = speech('b', 'the book is on the table');
// The captions transcribe the first audio clip: the WAV speaks.
const wav = join(folder, 'c.wav');
run('espeak-ng', ['-w', join(folder, 'c.speech.wav'), 'please open the door']);
run('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', join(folder, 'c.speech.wav'), '-af', 'apad', '-t', '2',
  '-ar', '48000', '-ac', '2', wav]);

const { expectLine, command, quit } = startEditor(editorPath, home);
const edits = async () => JSON.parse(await command('edits', '{'));
const textOf = (result) => result.content[0].text;

try {
  await expectLine('ready');
  const [, A, B, W] = (await command(`timeline ${folder}\t${a}\t${b}\t${wav}`, 'timeline')).split(' ');
  const handshake = (await command('click main', 'switched main')).split(' ').slice(2).join(' ');
  assert.match(await command('click write', 'switched'), /^switched write/);

  const client = new Client({ name: 'tamrin-agent-write', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridgePath, args: [handshake], env }));
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  const answerOf = async (name, args) => {
    const result = await call(name, args);
    assert.equal(result.isError, false, `${name}: ${textOf(result)}`);
    return JSON.parse(textOf(result));
  };
  const done = (action, detail) => (detail === undefined ? { ok: true, action, status: 'done' }
    : { ok: true, action, status: 'done', detail });
  const skipped = (action, reason) => ({ ok: false, action, status: 'skipped', reason });

  // Refused calls: an error for the agent, and the editor exactly as it was.
  const stranger = '6A1F3C52-2B1D-4C1E-9F00-1234567890AB';
  // The host keeps a bad argument's text from the agent; preflight reasons travel.
  const hidden = /^Tool preparation failed\.$/;
  const refusals = [
    ['select_clip', { clipIDs: [] }, /Reason: invalid-clip-id/],
    ['select_clip', { clipIDs: [A, stranger] }, /Reason: clip-not-found/],
    // The host's schema check comes first where the catalogue declares no such key or type.
    ['undo', { clipID: 7 }, /unknown property is not allowed/],
    ['seek', { seconds: '5' }, /expected number, got string/],
    ['set_transition', { kind: 'dissolve', seconds: 0.01 }, hidden],
    ['set_transition', { kind: 'Dissolve' }, /Reason: unknown-transition-kind/],
    ['set_clip_crop', { crop_left: 1.5 }, hidden],
    ['set_clip_crop', { crop_aspect: 'Free' }, hidden],
    ['delete_selected', { clipID: `../${A}` }, /Reason: invalid-clip-id/],
  ];
  const untouched = await edits();
  for (const [name, args, text] of refusals) {
    const refused = await call(name, args);
    assert.equal(refused.isError, true, `${name} ${JSON.stringify(args)}`);
    assert.match(textOf(refused), text, name);
    assert.deepEqual(await edits(), untouched, name);
  }

  // The table: call, arguments, answer, and what the editor shows afterwards.
  const table = [
    ['select_clip', { clipIDs: [B, A] }, done('select_clip', `2 clips: ${A}, ${B}`),
      (s) => assert.deepEqual(s.selection, [A, B])],
    ['seek', { seconds: -5 }, done('seek', '0.0'), (s) => assert.equal(s.playhead, 0)],
    ['seek', { seconds: 1e308 }, done('seek', '4.0'), (s) => assert.equal(s.playhead, 4)],
    ['set_bpm', { bpm: 12 }, done('set_bpm', '30.0'), (s) => assert.equal(s.bpm, 30)],
    ['set_bpm', { bpm: 1e308 }, done('set_bpm', '300.0'), (s) => assert.equal(s.bpm, 300)],
    ['clear_beat_grid', {}, done('clear_beat_grid'), (s) => assert.equal(s.bpm, null)],
    ['remove_marker', { seconds: 1 }, skipped('remove_marker', 'There are no markers.'), () => {}],
    ['add_marker', { kind: 'chapter', label: 'Intro', seconds: 1 }, done('add_marker', 'chapter'),
      (s) => assert.equal(s.markers, 1)],
    ['remove_marker', { seconds: 1 }, done('remove_marker'), (s) => assert.equal(s.markers, 0)],
    ['set_transition', { kind: 'dissolve', seconds: 0.5, clipID: A }, done('set_transition', `dissolve on 1 clip: ${A}`),
      (s) => { assert.equal(s.clips[A].transition, 0.5); assert.equal(s.clips[A].kind, 'dissolve'); }],
    ['set_transition', { kind: 'flash', clipID: B }, skipped('set_transition',
      'No selected cut has a butted successor — last clips and gaps stay hard cuts.'), () => {}],
    ['set_transition', { kind: 'flash', clipID: W }, skipped('set_transition', 'Transitions apply to video clips only.'),
      () => {}],
    ['apply_transition_to_all_cuts', { kind: 'lumaCut' }, done('apply_transition_to_all_cuts', 'lumaCut'),
      (s) => assert.equal(s.clips[A].kind, 'lumaCut')],
    ['clear_transition', {}, done('clear_transition', `1 clip: ${A}`), (s) => assert.equal(s.clips[A].transition, 0)],
    ['set_clip_crop', {}, skipped('set_clip_crop', 'Name at least one crop edge or a crop_aspect.'), () => {}],
    ['set_clip_crop', { crop_aspect: 'free', crop_top: 0.25 }, done('set_clip_crop', `2 clips: ${A}, ${B}`),
      (s) => { assert.equal(s.clips[A].crop[2], 0.25); assert.equal(s.clips[B].crop[2], 0.25); }],
    ['undo', {}, done('undo', 'undone'), (s) => { assert.equal(s.clips[A].crop[2], 0); assert.equal(s.clips[B].crop[2], 0); }],
    ['redo', {}, done('redo', 'redone'), (s) => assert.equal(s.clips[B].crop[2], 0.25)],
    ['export_cancel', {}, skipped('export_cancel', 'No export is running.'), () => {}],
    ['seek', { seconds: 2 }, done('seek', '2.0'), (s) => assert.equal(s.playhead, 2)],
    ['split_at_playhead', { clipID: A }, skipped('split_at_playhead', 'The playhead is not strictly inside a splittable clip.'),
      (s) => assert.equal(Object.keys(s.clips).length, 3)],
    ['seek', { seconds: 1 }, done('seek', '1.0'), (s) => assert.equal(s.playhead, 1)],
    ['split_at_playhead', { clipID: A }, done('split_at_playhead'), (s) => assert.equal(Object.keys(s.clips).length, 4)],
    ['undo', {}, done('undo', 'undone'), (s) => { assert.equal(Object.keys(s.clips).length, 3); assert.equal(s.playhead, 1); }],
  ];
  for (const [name, args, expected, check] of table) {
    const before = await edits();
    const answer = await answerOf(name, args);
    assert.deepEqual(answer, expected, `${name} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
    const after = await edits();
    check(after);
    if (expected.status === 'skipped') assert.deepEqual(after, before, `${name} skipped yet changed the editor`);
  }

  // A shape on a clip whose source was never measured: measured meanwhile, then accepted.
  const measuring = skipped('set_clip_crop', 'The source size of 1 clip(s) is not known yet — it is being measured, retry.');
  assert.deepEqual(await answerOf('set_clip_crop', { crop_aspect: 'square1x1', clipID: A }), measuring);
  let cropped;
  for (let i = 0; i < 100; i += 1) {
    cropped = await answerOf('set_clip_crop', { crop_aspect: 'square1x1', clipID: A });
    if (cropped.status === 'done') break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(cropped, done('set_clip_crop', `1 clip: ${A}`));
  assert.equal((await edits()).clips[A].aspect, 'square1x1');

  // An unlinked clip deleted without ripple is named alone.
  assert.deepEqual(await answerOf('select_clip', { clipIDs: [A] }), done('select_clip', `1 clip: ${A}`));
  const deleted = await answerOf('delete_selected', { ripple: false });
  assert.deepEqual(deleted, done('delete_selected', `1 clip: ${A}`));
  assert.equal((await edits()).clips[A], undefined);
  assert.deepEqual(await answerOf('delete_selected', {}),
    skipped('delete_selected', 'No clip is selected — pass clipID or select one first.'));

  // Captions of real speech, started once and followed to their end.
  const captions = await call('generate_captions', {});
  assert.deepEqual(JSON.parse(textOf(captions)),
    { ok: true, action: 'generate_captions', status: 'started', detail: 'transcribing — poll caption_status' });
  assert.deepEqual(await answerOf('generate_captions', {}),
    skipped('generate_captions', 'Caption generation is already running.'));
  let status;
  for (let i = 0; i < 1800; i += 1) {
    status = JSON.parse(textOf(await call('caption_status', {})));
    if (!status.running) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(status.running, false);
  assert.ok(status.segmentCount >= 1, JSON.stringify(status));
  assert.equal((await edits()).captions, status.segmentCount);
  assert.deepEqual(await answerOf('clear_captions', {}), done('clear_captions'));
  assert.equal((await edits()).captions, 0);

  await client.close();
  console.log('agent write client ok');
} finally {
  await quit();
}
