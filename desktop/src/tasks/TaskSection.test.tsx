// The sidebar section driven by useTasks against the loopback task server.
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useMemo } from 'react';
import { createIdentityClient, type IdentityClient } from '../account';
import { createServiceClient, type ServiceRequest } from '../lib';
import { storeSession } from '../testing';
import type { Task } from './model';
import { TaskSection } from './TaskSection';
import { startTaskServer, type TaskServer } from '../testing';
import { useTasks, type ScheduleRequest, type TasksHandle } from './useTasks';

const KEY = 'venna:tasks:ada@example.com';
const IDENTITY = { identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' };

const milk: Task = { id: 'a', title: 'Buy milk', done: false, group: 'Today' };
const call: Task = { id: 'b', title: 'Call Ada', done: true, group: 'Upcoming' };

let server: TaskServer;
let auth: IdentityClient | null = null;
let request: ServiceRequest;

beforeEach(async () => {
  server = await startTaskServer();
  storeSession('token-tasks');
  auth ??= createIdentityClient(IDENTITY)!;
  request = createServiceClient({ auth, origin: server.origin });
});

afterEach(async () => {
  await server.close();
});

afterAll(async () => {
  await auth?.stopAutoRefresh();
});

interface HostProps {
  refreshKey?: number;
  onOpenTask?: (task: Task) => void;
  onScheduleTask?: (request: ScheduleRequest) => void;
  handle?: { current: TasksHandle | null };
}

function Host({ refreshKey = 0, onOpenTask = () => {}, onScheduleTask, handle }: HostProps) {
  const transport = useMemo(() => ({ request, refreshKey }), [refreshKey]);
  const tasks = useTasks({ transport, storageKey: KEY, ...(onScheduleTask ? { onScheduleTask } : {}) });
  if (handle) handle.current = tasks;
  return <TaskSection tasks={tasks.tasks} storageKey={KEY} onToggle={tasks.toggleTask} onOpenTask={onOpenTask} />;
}

async function shown(tasks: Task[], props: HostProps = {}) {
  server.tasks = tasks;
  localStorage.setItem(KEY, JSON.stringify(tasks));
  const view = render(<Host {...props} />);
  await vi.waitFor(() => expect(server.received).toHaveLength(1));
  return view;
}

describe('TaskSection', () => {
  it('lists the tasks with their open count and toggles done through the service', async () => {
    await shown([milk, call]);
    const section = screen.getByRole('region', { name: 'Your tasks' });
    const toggle = within(section).getByRole('button', { name: 'Your tasks 1 open' });
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    expect(within(section).getByRole('heading', { level: 2 })).toHaveAttribute('tabindex', '-1');

    const milkBox = within(section).getByRole('checkbox', { name: 'Buy milk' });
    const callBox = within(section).getByRole('checkbox', { name: 'Call Ada' });
    expect(milkBox).not.toBeChecked();
    expect(callBox).toBeChecked();
    expect(callBox.closest('li')).toHaveClass('is-done');

    await userEvent.click(milkBox);
    expect(milkBox).toBeChecked();
    expect(toggle).toHaveTextContent('0 open');
    await vi.waitFor(() => expect(server.received).toHaveLength(2));
    expect(server.received[1]!.body).toStrictEqual({ upserts: [{ id: 'a', done: true }], deletes: [] });
    await vi.waitFor(() => expect(server.tasks[0]!.done).toBe(true));
  });

  it('says so when there are no tasks', async () => {
    await shown([]);
    expect(screen.getByText('No tasks yet.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Your tasks 0 open' })).toBeInTheDocument();
  });

  it('remembers the collapsed section beside the task list', async () => {
    const view = await shown([milk]);
    await userEvent.click(screen.getByRole('button', { name: /Your tasks/ }));
    expect(screen.queryByRole('checkbox')).not.toBeInTheDocument();
    expect(localStorage.getItem(`${KEY}:sidebar-tasks-expanded`)).toBe('false');
    view.unmount();

    render(<Host />);
    expect(screen.getByRole('button', { name: /Your tasks/ })).toHaveAttribute('aria-expanded', 'false');
    await userEvent.click(screen.getByRole('button', { name: /Your tasks/ }));
    expect(localStorage.getItem(`${KEY}:sidebar-tasks-expanded`)).toBe('true');
    expect(screen.getByRole('checkbox', { name: 'Buy milk' })).toBeInTheDocument();
  });

  it('opens a listed task, or a new one from the add control, in the editor', async () => {
    const opened: Task[] = [];
    await shown([milk], { onOpenTask: (task) => opened.push(task) });
    await userEvent.click(screen.getByRole('button', { name: 'Buy milk' }));
    await userEvent.click(screen.getByRole('button', { name: 'Create a task' }));
    expect(opened[0]).toStrictEqual(milk);
    expect(opened[1]).toMatchObject({ title: '', done: false, group: 'Today' });
    expect(opened[1]!.id).toMatch(/^[0-9a-f-]{36}$/);
    // Opening is not a change: nothing more went to the service.
    expect(server.received).toHaveLength(1);
  });
});

describe('useTasks', () => {
  it('imports again with each new refresh key and polls on focus and every 15 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const view = await shown([milk]);
      expect(server.received[0]).toMatchObject({ method: 'POST', refresh: '0', body: { importing: true } });
      await vi.waitFor(() => expect(screen.getByRole('checkbox', { name: 'Buy milk' })).toBeInTheDocument());

      view.rerender(<Host refreshKey={2} />);
      await vi.waitFor(() => expect(server.received).toHaveLength(2));
      expect(server.received[1]).toMatchObject({
        method: 'POST',
        refresh: '2',
        body: { upserts: [milk], importing: true },
      });

      server.tasks = [milk, call];
      await vi.waitFor(() => {
        act(() => void window.dispatchEvent(new Event('focus')));
        expect(server.received).toHaveLength(3);
      });
      expect(server.received[2]).toMatchObject({ method: 'GET', refresh: '2' });
      expect(await screen.findByRole('checkbox', { name: 'Call Ada' })).toBeChecked();

      await vi.waitFor(() => {
        act(() => vi.advanceTimersByTime(15_000));
        expect(server.received).toHaveLength(4);
      });
      expect(server.received[3]).toMatchObject({ method: 'GET', refresh: '2' });

      view.unmount();
      act(() => vi.advanceTimersByTime(60_000));
      window.dispatchEvent(new Event('focus'));
      expect(server.received).toHaveLength(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it('hands "Schedule on calendar" to the host and removes the task once the event is saved', async () => {
    const scheduled: ScheduleRequest[] = [];
    const handle: { current: TasksHandle | null } = { current: null };
    await shown([milk], { onScheduleTask: (request) => scheduled.push(request), handle });
    await vi.waitFor(() => expect(handle.current!.tasks).toStrictEqual([milk]));

    act(() => handle.current!.scheduleTask(milk));
    expect(scheduled).toStrictEqual([{ title: 'Buy milk', start: 540, end: 600, sourceTask: 'a' }]);
    act(() => handle.current!.completeScheduledTask('a'));
    expect(screen.getByText('No tasks yet.')).toBeInTheDocument();
    expect(handle.current!.canUndo).toBe(false);
    await vi.waitFor(() => expect(server.tasks).toStrictEqual([]));
  });
});
