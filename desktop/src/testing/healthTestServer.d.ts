export type HealthAnswer = { status: number; body: string } | 'silent';

export interface HealthServer {
  origin: string;
  /** Every request, as `METHOD path`. */
  asked: string[];
  close(): Promise<void>;
}

export function startHealthServer(answers: Record<string, HealthAnswer>): Promise<HealthServer>;
