// An agent importing, exporting, saving, opening and rebuilding in the real editor process through
// velka-mcp-bridge with the official MCP SDK, each destructive call confirmed in the real alert:
// a hostile table first (nothing may change), then real media through every tool, movies judged
// by ffprobe and frames by their pixels.
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync, existsSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import assert from 'node:assert/strict';
import { agentSDK, clientArguments, editorHome, startEditor } from './editor-process.mjs';

const { npmPrefix, editorPath, bridgePath } = clientArguments();
const { Client, StdioClientTransport } = agentSDK(npmPrefix);

const home = editorHome('tamrin-agent-docs-');
const { folder, env } = home;
const ffmpeg = (args) => {
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args]);
  assert.equal(made.status, 0, made.stderr?.toString());
  return made.stdout;
};
// Three H.264 + AAC clips of one solid colour each, the second's sound running on half a second past
// its picture as a phone's may, the third's picture starting a frame after its sound as a remux puts
// it; and a WAV.
const movie = (name, colour, tone, sound) => ffmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:size=160x120:rate=30:duration=2`,
  '-f', 'lavfi', '-i', `sine=frequency=${tone}:sample_rate=48000:duration=${sound}`,
  '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', join(folder, name)]);
movie('a.mp4', 'red', 440, 2);
movie('b.mp4', 'blue', 660, 2.5);
movie('made.mp4', 'lime', 550, 2);
ffmpeg(['-i', join(folder, 'made.mp4'), '-itsoffset', '0.033', '-i', join(folder, 'made.mp4'),
  '-map', '1:v', '-map', '0:a', '-c', 'copy', join(folder, 'd.mp4')]);
unlinkSync(join(folder, 'made.mp4'));
ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=330:sample_rate=48000:duration=1', join(folder, 'c.wav')]);
writeFileSync(join(folder, 'junk.tamrin'), 'not a project');

const ffprobe = (file) => JSON.parse(spawnSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json',
  file]).stdout.toString());
// The centre pixel of a still image, as RGB.
const centre = (png) => {
  const rgb = ffmpeg(['-i', png, '-vf', 'crop=1:1:iw/2:ih/2', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  return [...rgb.subarray(0, 3)];
};

const { expectLine, command, quit } = startEditor(editorPath, home);
const state = async () => JSON.parse(await command('state', '{'));
const clips = async () => JSON.parse((await command('clips', 'clips ')).slice(6));
const textOf = (result) => result.content[0].text;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, test, seconds = 90) => {
  for (let i = 0; i < seconds * 10; i += 1) {
    const value = await test();
    if (value) return value;
    await sleep(100);
  }
  assert.fail(`timed out waiting for ${what}`);
};
// Every file of the project folder with its size and modification time.
const files = () => Object.fromEntries(readdirSync(folder).sort().map((n) => {
  const s = statSync(join(folder, n));
  return [n, `${s.size}:${s.mtimeMs}`];
}));

let client;
try {
  await expectLine('ready');
  await command(`project ${folder}\t${join(folder, 'a.mp4')}`, 'saved');
  const handshake = (await command('click main', 'switched main')).split(' ').slice(2).join(' ');
  await command('click destructive', 'switched destructive');
  client = new Client({ name: 'tamrin-agent-docs', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bridgePath, args: [handshake], env }));
  const call = (name, args) => client.callTool({ name, arguments: args });
  const allowed = async (name, args) => { await command('answer allow', 'ok'); return call(name, args); };
  const status = async () => JSON.parse(textOf(await call('export_status', {})));
  const [clipA] = await clips();

  // Hostile calls: refused by the schema or by preparation, and nothing changes.
  await command('answer deny', 'ok');
  const before = { state: await state(), files: files() };
  const hostile = [
    ['generate_vizi', { style: 3 }, /.*/],
    ['generate_vizi', { style: 'Fast and Punchy' }, /unknown-vizi-style/],
    ['apply_template', { template: 'Luma' }, /unknown-template/],
    ['replace_clip_source', { clipID: 'nope', path: 'b.mp4' }, /invalid-clip-id/],
    ['replace_clip_source', { clipID: randomUUID(), path: 'b.mp4' }, /clip-not-found/],
    ['replace_clip_source', { clipID: clipA.id, path: '../b.mp4' }, /path-outside-project/],
    ['replace_clip_source', { clipID: clipA.id, path: '/etc/passwd' }, /path-outside-project/],
    ['replace_clip_source', { clipID: clipA.id, path: 7 }, /.*/],
    ['export', { outputPath: '../o.mp4' }, /path-outside-project/],
    ['export', { outputPath: 'o.mp4', preset: 'Reels' }, /invalid-export-preset/],
    ['export', { outputPath: 'o.mp4', codec: 'h265', preset: 'standard' }, /invalid-export-codec/],
    ['export', { outputPath: 'o.mp4', codec: 'hevc8', preset: 'standard' }, /export-format-conflict/],
    ['export', { outputPath: 'o.mp4', codec: 'h264', bitrateMbps: 1e13 }, /invalid-export-bitrate/],
    ['export', { outputPath: 'o.mp4', codec: 'h264', bitrateMbps: 1e308 }, /invalid-export-bitrate/],
    ['export', { outputPath: 'o.mp4', preset: 'youtube', bitrateMbps: 8 }, /export-bitrate-not-applicable/],
    ['export', { outputPath: 'a.mp4', overwrite: true }, /output-collides-with-source/],
    ['export', { outputPath: 'P.tamrin', overwrite: true }, /output-collides-with-source/],
    ['export', { outputPath: 'c.wav' }, /output-exists/],
    ['export', { outputPath: 'gone/o.mp4' }, /output-parent-missing/],
    ['export_frame', { outputPath: 'a.mp4', overwrite: true }, /output-collides-with-source/],
    ['export_frame', { outputPath: '/tmp/f.png' }, /path-outside-project/],
    ['import_media', { paths: [] }, /.*/],
    ['import_media', { paths: ['b.mp4', 3] }, /.*/],
    ['import_media', { paths: ['b.mp4', '../../x.mp4'] }, /path-outside-project/],
    ['save_project', { outputPath: 'a.mp4', overwrite: true }, /output-collides-with-source/],
    ['save_project', { outputPath: 'c.wav' }, /output-exists/],
    ['save_project', { outputPath: '../x.tamrin' }, /path-outside-project/],
    ['open_project', { path: '/etc/passwd' }, /path-outside-project/],
    ['open_project', { path: 5 }, /.*/],
  ];
  for (const [name, args, reason] of hostile) {
    const refused = await call(name, args);
    assert.equal(refused.isError, true, `${name} ${JSON.stringify(args)}: ${textOf(refused)}`);
    assert.match(textOf(refused), reason, `${name} ${JSON.stringify(args)}`);
  }
  assert.deepEqual({ state: await state(), files: files() }, before);

  // Import: the job starts at once and the clips land on the timeline after the first one.
  const imported = await allowed('import_media', { paths: ['a.mp4', 'b.mp4'] });
  assert.equal(imported.isError, false, textOf(imported));
  assert.deepEqual(JSON.parse(textOf(imported)), { ok: true, action: 'import_media', status: 'started',
    detail: 'importing 2 files \u2014 check the timeline shortly' });
  await until('the import', async () => (await clips()).some((c) => c.source.endsWith('b.mp4')));
  const afterImport = await clips();
  assert.equal(afterImport.filter((c) => c.source.endsWith('a.mp4')).length, 2);
  assert.equal((await state()).undoDepth, before.state.undoDepth + 1);

  // A FIFO among the files is refused by the import's safe open without holding up the rest.
  assert.equal(spawnSync('mkfifo', [join(folder, 'pipe.mp4')]).status, 0);
  const withPipe = await allowed('import_media', { paths: ['pipe.mp4', 'd.mp4'] });
  assert.equal(withPipe.isError, false, textOf(withPipe));
  await until('the second import', async () => (await clips()).some((c) => c.source.endsWith('d.mp4')));
  assert.ok(!(await clips()).some((c) => c.source.endsWith('pipe.mp4')));
  const total = JSON.parse(textOf(await call('get_project', {}))).totalDurationSec;
  assert.ok(Math.abs(total - 8) < 1e-6, `${total}: each clip starts and stops with its picture`);

  // A frame of each clip, judged by its pixels, once the player knows the new length.
  const playback = async () => JSON.parse((await command('playback', 'playback ')).slice(9));
  await until('the player', async () => (await playback()).duration === total);
  for (const [seconds, name, [r, g, b]] of [[2.5, 'red.png', [254, 0, 0]], [4.5, 'blue.png', [0, 0, 255]],
    [6.5, 'lime.png', [0, 255, 0]]]) {
    const frame = await allowed('export_frame', { outputPath: name, seconds });
    assert.equal(frame.isError, false, textOf(frame));
    assert.equal(JSON.parse(textOf(frame)).detail, `rendering frame \u2192 ${join(folder, name)}; poll export_status`);
    await until('the frame', async () => !(await status()).running);
    assert.equal((await status()).lastOutput, join(folder, name));
    const [pr, pg, pb] = centre(join(folder, name));
    assert.ok(Math.abs(pr - r) < 24 && Math.abs(pg - g) < 24 && Math.abs(pb - b) < 24, `${name}: ${[pr, pg, pb]}`);
  }

  // A movie, custom H.264 at a chosen rate.
  const exported = await allowed('export', { outputPath: 'out.mp4', codec: 'h264', bitrateMbps: 2 });
  assert.equal(exported.isError, false, textOf(exported));
  assert.equal(JSON.parse(textOf(exported)).detail, `encoding \u2192 ${join(folder, 'out.mp4')}; poll export_status`);
  await until('the export', async () => !(await status()).running, 120);
  const done = await status();
  assert.equal(done.lastOutput, join(folder, 'out.mp4'), JSON.stringify(done));
  const probed = ffprobe(join(folder, 'out.mp4'));
  assert.equal(probed.streams.find((s) => s.codec_type === 'video').codec_name, 'h264');
  assert.ok(probed.streams.some((s) => s.codec_type === 'audio'));
  assert.ok(Math.abs(Number(probed.format.duration) - total) < 0.2, probed.format.duration);

  // A file that appears while the user reads the confirmation is not replaced.
  await command('answer hold', 'ok');
  const late = call('export', { outputPath: 'late.mp4', preset: 'reels' });
  await expectLine('alert-up');
  writeFileSync(join(folder, 'late.mp4'), 'mine');
  assert.equal(await command('press allow', 'pressed'), 'pressed');
  const skipped = await late;
  assert.deepEqual(JSON.parse(textOf(skipped)), { ok: false, action: 'export', status: 'skipped',
    reason: `A file already exists at ${join(folder, 'late.mp4')}. Pass overwrite=true or choose another path.` });
  assert.equal(readFileSync(join(folder, 'late.mp4'), 'utf8'), 'mine');
  assert.equal((await status()).running, false);

  // Replace the first clip's media.
  const replaced = await allowed('replace_clip_source', { clipID: clipA.id.toLowerCase(), path: 'b.mp4' });
  assert.equal(replaced.isError, false, textOf(replaced));
  assert.equal(JSON.parse(textOf(replaced)).detail, 'swapping source \u2014 check the clip shortly');
  await until('the new source', async () => (await clips())[0].source.endsWith('b.mp4'));
  assert.equal((await clips())[0].id, clipA.id);

  // A look on one clip, by its English name; write-tier tools need no confirmation.
  await command('click write', 'switched write');
  const badLook = await call('apply_look', { look: 'Teal-Orange' });
  assert.equal(badLook.isError, true);
  assert.match(textOf(badLook), /unknown-look/);
  const graded = await call('apply_look', { look: 'cinematic teal-orange', clipID: clipA.id });
  assert.equal(graded.isError, false, textOf(graded));
  assert.deepEqual(JSON.parse(textOf(graded)), { ok: true, action: 'apply_look', status: 'done',
    detail: `02-TealOrange.cube on 1 clip: ${clipA.id}` });
  assert.deepEqual((await clips()).map((c) => c.look), ['02-TealOrange.cube', '', '', '']);

  // Save onto the open document, then as a copy.
  const saved = await allowed('save_project', { outputPath: 'P.tamrin' });
  assert.deepEqual(JSON.parse(textOf(saved)), { ok: true, action: 'save_project', status: 'done', detail: 'P.tamrin' });
  assert.ok((await state()).documentBytes.includes('02-TealOrange.cube'));
  const copied = await allowed('save_project', { outputPath: 'copy.tamrin' });
  assert.equal(JSON.parse(textOf(copied)).detail, 'copy.tamrin');
  assert.equal((await state()).document, join(folder, 'copy.tamrin'));
  assert.ok(existsSync(join(folder, 'copy.tamrin')));

  // A file that is no project: a failed open, and the project stays.
  const kept = await state();
  const junk = await allowed('open_project', { path: 'junk.tamrin' });
  assert.equal(junk.isError, true);
  const junkAnswer = JSON.parse(textOf(junk));
  assert.equal(junkAnswer.status, 'skipped');
  assert.match(junkAnswer.reason, /^Couldn't open: /);
  assert.equal((await state()).document, kept.document);
  assert.equal((await state()).revision, kept.revision);

  // Rebuild with a style: it starts, then the timeline changes.
  const vizi = await allowed('generate_vizi', { style: 'hype' });
  assert.equal(vizi.isError, false, textOf(vizi));
  assert.equal(JSON.parse(textOf(vizi)).detail, 'building \u201CHype\u201D \u2014 check the timeline shortly');
  await until('the vizi', async () => (await state()).revision !== kept.revision, 120);

  // A template either rebuilds at once or says why not, and changes nothing then.
  const beforeTemplate = await state();
  const template = JSON.parse(textOf(await allowed('apply_template', { template: 'QUICK CUTS' })));
  if (template.status === 'done') {
    assert.equal(template.detail, 'Quick Cuts');
    assert.notEqual((await state()).revision, beforeTemplate.revision);
  } else {
    assert.equal(template.status, 'skipped');
    assert.equal((await state()).revision, beforeTemplate.revision);
  }

  // Open the copy back: the document it names.
  const reopened = await allowed('open_project', { path: 'copy.tamrin' });
  assert.deepEqual(JSON.parse(textOf(reopened)), { ok: true, action: 'open_project', status: 'done', detail: 'copy' });
  assert.ok((await clips())[0].source.endsWith('b.mp4'));
  console.log('agent document tools ok');
} finally {
  await client?.close().catch(() => {});
  await quit();
}
