import { describe, expect, it } from 'vitest';
import {
  UNDO_LIMIT,
  pushUndo,
  putTask,
  sanitizeTasks,
  serverListApplies,
  settleChange,
  taskDifference,
  type Task,
  type TaskChange,
} from './model';
import { parseStoredTasks, readTasks, readTasksExpanded, writeTasks, writeTasksExpanded } from './taskStorage';
import { taskDeletedText } from './texts';
import { isTextEntry, isUndoShortcut } from './undoKeys';

const milk: Task = { id: 'a', title: 'Buy milk', done: false, group: 'Today' };
const call: Task = { id: 'b', title: 'Call Ada', done: false, group: 'Upcoming' };

describe('taskDifference', () => {
  const cases: { name: string; before: Task[]; after: Task[]; expected: TaskChange }[] = [
    { name: 'unchanged save', before: [milk], after: [{ ...milk }], expected: { upserts: [], deletes: [] } },
    {
      name: 'new task goes whole',
      before: [milk],
      after: [milk, call],
      expected: { upserts: [call], deletes: [] },
    },
    {
      name: 'toggle sends id and done only',
      before: [milk],
      after: [{ ...milk, done: true }],
      expected: { upserts: [{ id: 'a', done: true }], deletes: [] },
    },
    {
      name: 'rename sends id and title only',
      before: [milk],
      after: [{ ...milk, title: 'Buy oat milk' }],
      expected: { upserts: [{ id: 'a', title: 'Buy oat milk' }], deletes: [] },
    },
    {
      name: 'move sends id and group only',
      before: [milk],
      after: [{ ...milk, group: 'Upcoming' }],
      expected: { upserts: [{ id: 'a', group: 'Upcoming' }], deletes: [] },
    },
    {
      name: 'delete and reorder',
      before: [milk, call],
      after: [],
      expected: { upserts: [], deletes: ['a', 'b'] },
    },
    {
      name: 'reordering alone changes nothing',
      before: [milk, call],
      after: [call, milk],
      expected: { upserts: [], deletes: [] },
    },
    {
      name: 'restore of a deleted task sends it whole',
      before: [call],
      after: [milk, { ...call, done: true, title: 'Call Ada back' }],
      expected: { upserts: [milk, { id: 'b', title: 'Call Ada back', done: true }], deletes: [] },
    },
  ];
  it.each(cases)('$name', ({ before, after, expected }) => {
    expect(taskDifference(before, after)).toStrictEqual(expected);
  });
});

describe('answers against the local list', () => {
  const before: Task[] = [milk];
  const after: Task[] = [{ ...milk, done: true }];
  const later: Task[] = [{ ...milk, done: true }, call];
  const server: Task[] = [{ ...milk, done: true, title: 'Buy milk (edited elsewhere)' }];

  it.each([
    {
      name: 'success replaces the list still shown',
      current: after,
      outcome: { ok: true, tasks: server } as const,
      expected: server,
    },
    {
      name: 'success without a list keeps it',
      current: after,
      outcome: { ok: true, tasks: null } as const,
      expected: after,
    },
    {
      name: 'failure rolls back the list still shown',
      current: after,
      outcome: { ok: false } as const,
      expected: before,
    },
    {
      name: 'success after a later change keeps the later change',
      current: later,
      outcome: { ok: true, tasks: server } as const,
      expected: later,
    },
    {
      name: 'failure after a later change keeps the later change',
      current: later,
      outcome: { ok: false } as const,
      expected: later,
    },
  ])('$name', ({ current, outcome, expected }) => {
    expect(settleChange(current, before, after, outcome)).toBe(expected);
  });

  it.each([
    { pending: 0, changedSinceSent: false, applies: true },
    { pending: 1, changedSinceSent: false, applies: false },
    { pending: 0, changedSinceSent: true, applies: false },
    { pending: 2, changedSinceSent: true, applies: false },
  ])('a service list with $pending pending and changedSinceSent $changedSinceSent applies: $applies', (row) => {
    expect(serverListApplies(row)).toBe(row.applies);
  });
});

describe('lists', () => {
  it('keeps the newest fifty undo entries', () => {
    let stack: (readonly Task[])[] = [];
    const lists = Array.from({ length: UNDO_LIMIT + 1 }, (_, i) => [{ ...milk, title: `step ${i}` }]);
    for (const list of lists) stack = pushUndo(stack, list);
    expect(stack).toHaveLength(50);
    expect(stack[0]).toBe(lists[1]);
    expect(stack.at(-1)).toBe(lists[50]);
  });

  it('saves a task in place or at the end', () => {
    const renamed = { ...milk, title: 'Milk' };
    expect(putTask([milk, call], renamed)).toStrictEqual([renamed, call]);
    expect(putTask([call], milk)).toStrictEqual([call, milk]);
  });

  it('names an untitled deleted task Event', () => {
    expect(taskDeletedText('Buy milk')).toBe('Buy milk deleted.');
    expect(taskDeletedText('  ')).toBe('Event deleted.');
  });
});

describe('stored tasks', () => {
  it.each([
    { name: 'nothing stored', text: null, expected: [] },
    { name: 'text that does not parse', text: '[{"id":', expected: [] },
    { name: 'an object, not an array', text: '{"tasks":[]}', expected: [] },
    { name: 'a number', text: '42', expected: [] },
    { name: 'a valid list', text: JSON.stringify([milk, call]), expected: [milk, call] },
    {
      name: 'invalid entries dropped, members trimmed to the four',
      text: JSON.stringify([
        null,
        'Buy milk',
        { id: '', title: 'no id', done: false, group: 'Today' },
        { id: 'x', title: 'bad group', done: false, group: 'Someday' },
        { id: 'y', title: 'done as text', done: 'yes', group: 'Today' },
        { ...milk, extra: 'kept out' },
        { ...milk, title: 'same id again' },
        call,
      ]),
      expected: [milk, call],
    },
  ])('$name', ({ text, expected }) => {
    expect(parseStoredTasks(text)).toStrictEqual(expected);
  });

  it('round-trips the list and the expansion flag under the task storage key', () => {
    const key = 'venna:tasks:ada@example.com';
    writeTasks(key, [milk]);
    expect(JSON.parse(localStorage.getItem(key)!)).toStrictEqual([milk]);
    expect(readTasks(key)).toStrictEqual([milk]);

    expect(readTasksExpanded(key)).toBe(true);
    writeTasksExpanded(key, false);
    expect(localStorage.getItem(`${key}:sidebar-tasks-expanded`)).toBe('false');
    expect(readTasksExpanded(key)).toBe(false);
    localStorage.setItem(`${key}:sidebar-tasks-expanded`, 'nonsense');
    expect(readTasksExpanded(key)).toBe(true);
  });

  it('drops invalid entries of a service answer the same way', () => {
    expect(sanitizeTasks({ tasks: [] })).toBeNull();
    expect(sanitizeTasks([milk, { id: 'z' }])).toStrictEqual([milk]);
  });
});

describe('undo shortcut', () => {
  const key = { key: 'z', metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
  it.each([
    { name: 'Cmd+Z', event: { ...key, metaKey: true }, undo: true },
    { name: 'Ctrl+Z', event: { ...key, ctrlKey: true }, undo: true },
    { name: 'Ctrl+Z with caps lock', event: { ...key, key: 'Z', ctrlKey: true }, undo: true },
    { name: 'Cmd+Shift+Z (redo)', event: { ...key, key: 'Z', metaKey: true, shiftKey: true }, undo: false },
    { name: 'Cmd+Option+Z', event: { ...key, metaKey: true, altKey: true }, undo: false },
    { name: 'plain z', event: key, undo: false },
  ])('$name → $undo', ({ event, undo }) => {
    expect(isUndoShortcut(event)).toBe(undo);
  });

  it('stays out of text entry but not checkboxes', () => {
    document.body.innerHTML = `
      <input id="search" type="search"><input id="text"><input id="check" type="checkbox">
      <textarea id="notes"></textarea><select id="list"><option>Today</option></select>
      <div id="editable" contenteditable="true"><span id="inside">x</span></div>
      <div id="box" role="textbox"></div><button id="plain">x</button>`;
    const entry = (id: string) => isTextEntry(document.getElementById(id));
    expect(['search', 'text', 'notes', 'list', 'inside', 'box'].map(entry)).toStrictEqual(Array(6).fill(true));
    expect(['check', 'plain'].map(entry)).toStrictEqual([false, false]);
  });
});
