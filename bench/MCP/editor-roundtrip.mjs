// Read tools through velka-mcp-bridge against the editor itself (build/tamrin on a private Xvfb
// display), with the Settings window open and closed, against the session's own ping taken in
// turns with them. A person's steps reach the editor as X input: the Settings item's shortcut,
// the agent switches by keyboard, the window closed as a window manager closes it.
// Two projects: a saved two-clip one, opened as a document, and the new empty one of a bare start.
// Prints median and p99 of each call and its ratio to the ping's; the target is 3 x for both.
// On the two-clip project a split at the playhead goes in turns through the bridge and through the
// Split menu entry's shortcut pressed as a keyboard does, each undone (and the window settled)
// before the next: each side up to the window's own answer to a window-manager ping sent after
// the bridge's answer or the key (key-barrier.py); the target is 3 x, median and p99.
//   node editor-roundtrip.mjs <npm prefix> <editor test server> <bridge> <tamrin> [rounds]
// (the test server only writes the two-clip project file before the editor starts)
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { agentSDK, clientArguments, editorHome, homeEnvironment, startEditor } from '../../tests/MCPEditorServer/editor-process.mjs';

const { npmPrefix, editorPath: testServer, bridgePath, rest } = clientArguments();
const tamrin = resolve(rest[0]);
const rounds = Number(rest[1] ?? 1000);
const { Client, StdioClientTransport } = agentSDK(npmPrefix);
const here = dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
};

// A display of our own: Xvfb picks a free number and writes it to the pipe.
async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const number = await new Promise((ok) => server.stdout.once('data', (d) => ok(d.toString().trim())));
  return { display: `:${number}`, stop: () => server.kill() };
}

function x(env, ...args) {
  const done = spawnSync('xdotool', args, { env, encoding: 'utf8' });
  assert.equal(done.status, 0, `xdotool ${args.join(' ')}: ${done.stderr}`);
  return done.stdout.trim();
}
// The first window of that title, waiting for one (the main window is the first made).
const windowNamed = (env, name) => x(env, 'search', '--sync', '--onlyvisible', '--name', `^${name}$`).split('\n')[0];
function keys(env, window, ...combos) {
  x(env, 'windowfocus', '--sync', window);
  for (const combo of combos) x(env, 'key', '--delay', '60', combo);
}
// What a window manager sends for a window's close button.
function closeWindow(env, window) {
  const done = spawnSync('python3', [join(here, 'close-window.py'), window], { env, encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
}

function makeMedia(folder) {
  const run = (args) => assert.equal(spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args]).status, 0);
  run(['-f', 'lavfi', '-i', 'testsrc=duration=2:size=320x240:rate=30', '-pix_fmt', 'yuv420p', join(folder, 'a.mp4')]);
  run(['-f', 'lavfi', '-i', 'mandelbrot=size=320x240:rate=30', '-t', '2', '-pix_fmt', 'yuv420p', join(folder, 'b.mp4')]);
  run(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000', '-t', '2', '-ac', '2', join(folder, 'c.wav')]);
}

// Pings and one tool call in turns; the figures of each in microseconds.
async function measure(client, tool) {
  const pings = [];
  const calls = [];
  const call = () => client.callTool({ name: tool, arguments: {} });
  for (let i = 0; i < 30; ++i) { await client.ping(); await call(); }
  for (let i = 0; i < rounds; ++i) {
    let start = process.hrtime.bigint();
    await client.ping();
    pings.push(Number(process.hrtime.bigint() - start) / 1e3);
    start = process.hrtime.bigint();
    const answer = await call();
    calls.push(Number(process.hrtime.bigint() - start) / 1e3);
    if (answer.isError) throw new Error(`${tool}: ${answer.content?.[0]?.text}`);
  }
  return { ping: { median: quantile(pings, 0.5), p99: quantile(pings, 0.99) },
           call: { median: quantile(calls, 0.5), p99: quantile(calls, 0.99) } };
}

// The same split in turns: through the bridge, and as the menu entry's shortcut pressed into the
// main window; every edit is undone through the bridge, so each split meets the same project.
async function measureSplit(client, env, main) {
  const barrier = spawn('python3', [join(here, 'key-barrier.py'), main], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = createInterface({ input: barrier.stdout })[Symbol.asyncIterator]();
  const press = async (combo) => {
    barrier.stdin.write(`${combo}\n`);
    const { value, done } = await answers.next();
    assert.ok(!done, 'the key helper stopped');
    return Number(value);
  };
  const tool = async (name, args = {}) => {
    const answer = await client.callTool({ name, arguments: args });
    if (answer.isError) throw new Error(`${name}: ${answer.content?.[0]?.text}`);
    return JSON.parse(answer.content[0].text);
  };
  const clipCount = async () => (await tool('list_timeline')).tracks.reduce((n, t) => n + t.clips.length, 0);
  const bridge = [];
  const menu = [];
  const barrierAlone = [];
  try {
    x(env, 'windowfocus', '--sync', main);
    await tool('seek', { seconds: 1.5 });
    const before = await clipCount();
    const count = Math.max(50, Math.round(rounds / 4));
    for (let i = 0; i < count + 10; ++i) {
      // Both sides end where the window has handled the edit: the bridge's answer, then the
      // window's answer to a ping sent after it, as the shortcut's figure ends.
      const start = process.hrtime.bigint();
      const split = await tool('split_at_playhead');
      await press('ping');
      const through = Number(process.hrtime.bigint() - start) / 1e3;
      assert.equal(split.status, 'done', JSON.stringify(split));
      await tool('undo');
      await press('ping');  // the undo's redraws are done before the key is pressed
      const pressed = await press('ctrl+b');
      assert.ok((await clipCount()) > before, 'the shortcut did not split');
      await tool('undo');
      assert.equal(await clipCount(), before);
      await press('ping');
      const alone = await press('ping');
      if (i < 10) continue;  // warm-up
      bridge.push(through);
      menu.push(pressed);
      barrierAlone.push(alone);
    }
  } finally {
    barrier.stdin.end();
  }
  // Part of the shortcut's figure: the window's answer to the ping with no key before it.
  console.log(`window-manager ping alone: median ${quantile(barrierAlone, 0.5).toFixed(0)} µs, ` +
    `p99 ${quantile(barrierAlone, 0.99).toFixed(0)} µs`);
  return { ping: { median: quantile(menu, 0.5), p99: quantile(menu, 0.99) },
           call: { median: quantile(bridge, 0.5), p99: quantile(bridge, 0.99) } };
}

const results = [];
async function session(label, withProject) {
  const base = existsSync('/dev/shm') ? '/dev/shm' : tmpdir();
  const home = editorHome('tamrin-editor-bench-', base);
  const { dataHome, folder } = home;
  const runtime = mkdtempSync(join(base, 'tamrin-editor-bench-run-'));
  const documents = [];
  if (withProject) {
    makeMedia(folder);
    const authorData = mkdtempSync(join(base, 'tamrin-editor-bench-author-'));
    const author = startEditor(testServer, { dataHome: authorData, folder, env: homeEnvironment(authorData) },
      { stderr: 'ignore' });
    await author.expectLine('ready');
    await author.command(`timeline ${folder}\t${join(folder, 'a.mp4')}\t${join(folder, 'b.mp4')}\t${join(folder, 'c.wav')}`,
      'timeline');
    await author.quit();
    documents.push(join(folder, 'W.tamrin'));
  }
  const screen = await startDisplay();
  const env = { ...process.env, DISPLAY: screen.display, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(dataHome, 'cache'),
                XDG_RUNTIME_DIR: runtime, QT_QPA_PLATFORM: 'xcb' };
  delete env.WAYLAND_DISPLAY;
  const editor = spawn(tamrin, documents, { env, stdio: ['ignore', 'ignore', process.env.TAMRIN_BENCH_EDITOR_LOG ? 'inherit' : 'ignore'] });
  let client;
  try {
    const main = windowNamed(env, 'Velka Video');
    await sleep(1500);  // the opened project's first frames and thumbnails
    // A bare start shows the project library over the window: closed as a person would.
    const library = x(env, 'search', '--onlyvisible', '--name', '^Velka Video$').split('\n').filter((w) => w !== main);
    for (const window of library) keys(env, window, 'Escape');
    keys(env, main, 'ctrl+comma');
    const settings = windowNamed(env, 'Settings');
    // The main switch has the focus first; the write switch follows it once the server is on.
    keys(env, settings, 'space');
    const handshake = join(dataHome, 'Tamrin', 'mcp-handshake.json');
    for (let i = 0; i < 200 && !existsSync(handshake); ++i) await sleep(50);
    assert.ok(existsSync(handshake), 'the server did not start');
    if (withProject) keys(env, settings, 'Tab', 'space');  // the write switch, for the split
    client = new Client({ name: 'tamrin-editor-bench', version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: bridgePath, args: [handshake], env, stderr: 'ignore' }));
    for (const tool of ['get_project', 'list_timeline']) results.push({ label, settings: 'open', tool, ...(await measure(client, tool)) });
    closeWindow(env, settings);
    await sleep(300);
    for (const tool of ['get_project', 'list_timeline']) results.push({ label, settings: 'closed', tool, ...(await measure(client, tool)) });
    if (withProject) results.push({ label, settings: 'closed', tool: 'split_at_playhead', against: 'the Split shortcut',
                                    ...(await measureSplit(client, env, main)) });
  } finally {
    await client?.close();
    editor.kill('SIGTERM');
    await new Promise((ok) => (editor.exitCode !== null ? ok() : editor.on('exit', ok)));
    screen.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(runtime, { recursive: true, force: true });
  }
}

const load = () => readFileSync('/proc/loadavg', 'utf8').trim();
console.log(`load before: ${load()}; ${cpus().length} cores; ${rounds} calls each`);
await session('two-clip project', true);
await session('new empty project', false);
console.log(`load after: ${load()}`);
let within = true;
for (const r of results) {
  const median = r.call.median / r.ping.median;
  const p99 = r.call.p99 / r.ping.p99;
  within &&= median <= 3 && p99 <= 3;
  console.log(`${r.label}, Settings ${r.settings}: ${r.tool} median ${r.call.median.toFixed(0)} µs, p99 ` +
    `${r.call.p99.toFixed(0)} µs; ${r.against ?? 'ping'} median ${r.ping.median.toFixed(0)} µs, p99 ${r.ping.p99.toFixed(0)} µs; ` +
    `ratio median ${median.toFixed(2)} x, p99 ${p99.toFixed(2)} x`);
}
console.log(within ? 'within 3 x the reference (median and p99)' : 'OVER 3 x the reference');
process.exitCode = within ? 0 : 1;
