// An agent driving the real editor process through velka-mcp-bridge with the official MCP SDK:
// every read tool and resource, a destructive call confirmed in the real alert, the safety
// refusals, the audit file read back, and a stop while a confirmation is pending.
import { spawn } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { agentSDK, clientArguments, editorHome, startEditor, testClip } from './editor-process.mjs';

const { npmPrefix, editorPath, bridgePath } = clientArguments();
const { Client, StdioClientTransport, types: { LATEST_PROTOCOL_VERSION } } = agentSDK(npmPrefix);

const home = editorHome('tamrin-agent-e2e-');
const { dataHome, folder, env } = home;
const media = testClip(folder);

const { expectLine, command, quit } = startEditor(editorPath, home);
const state = async () => JSON.parse(await command('state', '{'));
const textOf = (result) => result.content[0].text;

try {
  await expectLine('ready');
  assert.equal(await command(`project ${folder}\t${media}`, 'saved'), `saved ${join(folder, 'P.tamrin')}`);
  const switched = await command('click main', 'switched main');
  const handshake = switched.split(' ').slice(2).join(' ');
  assert.equal(handshake, join(dataHome, 'Tamrin', 'mcp-handshake.json'));
  assert.ok(existsSync(handshake));

  const transport = new StdioClientTransport({ command: bridgePath, args: [handshake], env });
  const client = new Client({ name: 'tamrin-agent-e2e', version: '1.0.0' });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'com.velka.tamrin');
  assert.equal(client.getServerVersion().title, 'Velka Video');

  const { tools } = await client.listTools();
  assert.equal(tools.length, 36);
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.equal(byName.new_project.annotations.destructiveHint, true);
  assert.deepEqual(byName.get_project.inputSchema.properties, {});
  assert.equal(byName.get_project.inputSchema.additionalProperties, false);

  // Every read tool.
  const timeline = JSON.parse(textOf(await client.callTool({ name: 'list_timeline', arguments: {} })));
  assert.equal(timeline.project, 'P');
  assert.equal(timeline.trackCount, 1);
  assert.equal(timeline.tracks[0].clips[0].sourcePath, media);
  assert.equal(timeline.tracks[0].clips[0].durationSec, 2);
  const selection = JSON.parse(textOf(await client.callTool({ name: 'get_selection', arguments: {} })));
  assert.deepEqual(selection.selectedClipIDs, []);
  assert.equal('selectedClipID' in selection, false);
  const project = JSON.parse(textOf(await client.callTool({ name: 'get_project', arguments: {} })));
  assert.equal(project.name, 'P');
  assert.equal(project.totalDurationSec, 2);
  assert.equal(textOf(await client.callTool({ name: 'export_status', arguments: {} })), '{"running":false,"progress":0.0}');
  assert.equal(JSON.parse(textOf(await client.callTool({ name: 'caption_status', arguments: {} }))).segmentCount, 0);
  assert.equal(textOf(await client.callTool({ name: 'list_styles', arguments: {} })),
    '{"styles":["Fast & Punchy","Smooth Flow","Hype","Cinematic"]}');
  assert.deepEqual(JSON.parse(textOf(await client.callTool({ name: 'list_templates', arguments: {} }))).templates,
    ['Quick Cuts', 'Smooth Montage', 'Zoom Punch', 'Luma Cut']);
  assert.equal(JSON.parse(textOf(await client.callTool({ name: 'list_looks', arguments: {} }))).looks.length, 11);

  // Every resource.
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), ['tamrin://project', 'tamrin://timeline', 'tamrin://selection',
    'tamrin://export', 'tamrin://captions', 'tamrin://beat']);
  for (const r of resources) {
    const read = await client.readResource({ uri: r.uri });
    assert.equal(read.contents[0].mimeType, 'application/json');
    JSON.parse(read.contents[0].text);
  }
  assert.equal((await client.readResource({ uri: 'tamrin://beat' })).contents[0].text, 'null');
  await assert.rejects(client.readResource({ uri: 'tamrin://Project' }));

  // Bad arguments change nothing.
  const before = await state();
  for (const args of [{ offset: '1' }, { bogus: 1 }, { offset: NaN }]) {
    const refused = await client.callTool({ name: 'list_timeline', arguments: args });
    assert.equal(refused.isError, true, JSON.stringify(args));
  }
  const denied = await client.callTool({ name: 'new_project', arguments: {} });
  assert.equal(denied.isError, true);
  assert.match(textOf(denied), /^Not permitted: destructive-tier tools/);
  assert.deepEqual(await state(), before);

  // Big actions: the pane's switch, then the real alert for each call.
  assert.match(await command('click destructive', 'switched'), /^switched destructive/);
  await command('answer deny', 'ok');
  const refusedByUser = await client.callTool({ name: 'new_project', arguments: {} });
  assert.equal(refusedByUser.isError, true);
  assert.equal(textOf(refusedByUser), 'The destructive action was not confirmed.');
  assert.deepEqual(await state(), before);

  const outside = await client.callTool({ name: 'open_project', arguments: { path: '../x.tamrin' } });
  assert.equal(outside.isError, true);
  assert.match(textOf(outside), /path-outside-project/);

  await command('answer allow', 'ok');
  const reopened = await client.callTool({ name: 'open_project', arguments: { path: 'P.tamrin' } });
  assert.equal(reopened.isError, false, textOf(reopened));
  assert.deepEqual(JSON.parse(textOf(reopened)), { ok: true, action: 'open_project', status: 'done', detail: 'P' });

  await command('answer allow', 'ok');
  const created = await client.callTool({ name: 'new_project', arguments: {} });
  assert.equal(created.isError, false, textOf(created));
  assert.equal(textOf(created), '{"ok":true,"action":"new_project","status":"done","detail":"new empty project"}');
  const after = await state();
  assert.equal(after.document, '');
  assert.equal(JSON.parse(textOf(await client.callTool({ name: 'get_project', arguments: {} }))).isEmpty, true);

  // Raw non-JSON numbers are parse errors, straight through the bridge.
  const raw = spawn(bridgePath, [handshake], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let rawOut = '';
  raw.stdout.on('data', (chunk) => { rawOut += chunk.toString(); });
  const rawExit = new Promise((resolve) => raw.on('exit', resolve));
  raw.stdin.end([
    { jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: LATEST_PROTOCOL_VERSION, capabilities: {}, clientInfo: { name: 'raw', version: '1' } } },
  ].map((m) => JSON.stringify(m)).join('\n') + '\n' +
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n' +
    '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_timeline","arguments":{"offset":NaN}}}\n' +
    '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_timeline","arguments":{"offset":1e400}}}\n' +
    '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_timeline","arguments":{"limit":Infinity}}}\n');
  await client.close();
  await rawExit;
  const errors = rawOut.split('\n').filter((l) => l).map((l) => JSON.parse(l)).filter((m) => m.error);
  assert.equal(errors.length, 3, rawOut);
  for (const e of errors) assert.equal(e.error.code, -32700);

  // A stop while a confirmation is pending completes, and the call is refused.
  const second = new Client({ name: 'tamrin-agent-e2e-2', version: '1.0.0' });
  await second.connect(new StdioClientTransport({ command: bridgePath, args: [handshake], env }));
  await command('click destructive', 'switched');
  await command('answer hold', 'ok');
  const pendingBefore = await state();
  // The connection may end before the answer: that too is a refusal.
  const pending = second.callTool({ name: 'new_project', arguments: {} })
    .catch((error) => ({ isError: true, content: [{ text: String(error) }] }));
  assert.equal(await expectLine('alert-up'), 'alert-up Allow the AI agent to run “start a new project”?');
  assert.equal(await command('disable', 'disabled'), 'disabled');
  const refusedOnStop = await pending;
  assert.equal(refusedOnStop.isError, true);
  assert.equal(existsSync(handshake), false);
  assert.equal((await state()).revision, pendingBefore.revision);
  await second.close().catch(() => {});

  // The audit file holds every decision.
  const audit = readFileSync(join(dataHome, 'Tamrin', 'mcp-audit.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const reasons = audit.map((e) => e.reason).filter((r) => r);
  assert.ok(reasons.includes('consent:enabled'));
  assert.ok(reasons.includes('consent:disabled'));
  const newProjectPhases = audit.filter((e) => e.tool === 'new_project').map((e) => e.phase);
  assert.ok(newProjectPhases.includes('denied'));
  assert.ok(newProjectPhases.includes('completed'));

  console.log(`agent client ok (protocol ${LATEST_PROTOCOL_VERSION})`);
} finally {
  await quit();
}
