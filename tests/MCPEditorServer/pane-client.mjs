// The agent settings pane's two registrations, taken as a user takes them: copied from the pane of
// a real editor process whose executables and data folder sit under names holding an apostrophe,
// a command substitution and a line feed. The command is run by sh (with `claude` standing in as
// a function that prints its arguments): it must hand over exactly the bridge and the handshake
// and run nothing else. The snippet's "command" and "args" start the bridge under the official
// MCP SDK client, which lists the tools.
import { spawnSync } from 'node:child_process';
import { copyFileSync, linkSync, mkdtempSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { agentSDK, clientArguments, homeEnvironment, startEditor } from './editor-process.mjs';

const { npmPrefix, editorPath, bridgePath, rest } = clientArguments();
const resourcesPath = resolve(rest[0]);
const { Client, StdioClientTransport } = agentSDK(npmPrefix);

const hostile = "o'k $(touch PWNED)\nx";
// Beside the build's own executables, so a hard link serves instead of a copy.
const installRoot = mkdtempSync(join(dirname(editorPath), 'pane-e2e-'));
const bin = join(installRoot, hostile);
mkdirSync(bin);
const place = (from, name) => {
  const to = join(bin, name);
  try { linkSync(from, to); } catch { copyFileSync(from, to); }
  return to;
};
const editor = place(editorPath, 'tamrin-mcp-editor-test-server');
const bridge = place(bridgePath, 'velka-mcp-bridge');
const dataRoot = mkdtempSync(join(tmpdir(), 'pane-'));
const dataHome = join(dataRoot, "d'q $(touch PWNED)\n");
mkdirSync(dataHome);
const shellHome = mkdtempSync(join(tmpdir(), 'pane-sh-'));
const env = homeEnvironment(dataHome, { TAMRIN_RESOURCES_DIR: resourcesPath });

const { expectLine, command, quit } = startEditor(editor, { dataHome, env });

try {
  await expectLine('ready');
  const off = JSON.parse(await command('pane', '{'));
  assert.equal(off.command, undefined, 'no registrations while agent control is off');
  assert.ok((await command('click main', 'switched main')).startsWith('switched main'));
  const pane = JSON.parse(await command('pane', '{'));
  const handshake = join(dataHome, 'Tamrin', 'mcp-handshake.json');
  assert.equal(pane.status, 'Waiting for an agent to connect');
  assert.equal(pane.noBridge, false);

  // The copied command, word for word through sh.
  const ran = spawnSync('sh', ['-c', `claude() { printf '%s\\0' "$@"; }\n${pane.command}`], { cwd: shellHome });
  assert.equal(ran.status, 0, ran.stderr.toString());
  const words = ran.stdout.toString().split('\0').slice(0, -1);
  assert.deepEqual(words, ['mcp', 'add', 'tamrin', '--', bridge, handshake]);
  assert.deepEqual(readdirSync(shellHome), [], 'the quoted paths ran nothing');

  // The snippet parses and its entry starts the bridge for the SDK client.
  const config = JSON.parse(pane.snippet);
  assert.deepEqual(Object.keys(config), ['mcpServers']);
  assert.deepEqual(Object.keys(config.mcpServers), ['tamrin']);
  const entry = config.mcpServers.tamrin;
  assert.equal(entry.command, bridge);
  assert.deepEqual(entry.args, [handshake]);
  const client = new Client({ name: 'tamrin-pane-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: entry.command, args: entry.args, env }));
  const { tools } = await client.listTools();
  assert.equal(tools.length, 36);
  const connected = JSON.parse(await command('pane', '{'));
  assert.equal(connected.status, 'An agent is connected');
  await client.close();
  assert.deepEqual(readdirSync(shellHome), []);
  console.log('pane registrations ok');
} finally {
  await quit();
  rmSync(installRoot, { recursive: true, force: true });
  rmSync(dataRoot, { recursive: true, force: true });
  rmSync(shellHome, { recursive: true, force: true });
}
